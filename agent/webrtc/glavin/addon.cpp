// Entry of the glavin add-on, registered under the module name "addon".
// Loading it loads korvel first, whose static initialisation starts the
// process threads that every adapter shares.
#include <nan.h>

NAN_MODULE_INIT(InitAll) {
  (void)target;  // the frame classes register here
}

NODE_MODULE(addon, InitAll)
