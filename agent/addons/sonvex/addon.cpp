// Entry of the sonvex add-on, registered under the module name "addon".
#include <nan.h>

#include "Sonvex.h"

NAN_MODULE_INIT(InitAll) { Sonvex::Init(target); }

NODE_MODULE(addon, InitAll)
