// Entry of the sonvex add-on, registered under the module name "addon".
#include <nan.h>

NAN_MODULE_INIT(InitAll) {
  (void)target;  // the ranking class registers here
}

NODE_MODULE(addon, InitAll)
