// Marks what the korvel shared library exports. The library is compiled with
// hidden visibility, so only declarations carrying KORVEL_EXPORT reach its
// dynamic symbol table; users see the same attribute, which is harmless there.
#ifndef KORVEL_KORVELEXPORT_H_
#define KORVEL_KORVELEXPORT_H_

#define KORVEL_EXPORT __attribute__((visibility("default")))

#endif  // KORVEL_KORVELEXPORT_H_
