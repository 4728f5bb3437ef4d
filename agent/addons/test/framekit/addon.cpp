// Entry of the test frame kit add-on (built for tests only), registered under
// the module name "addon".
#include <nan.h>

#include "TestFrameDestination.h"
#include "TestFrameSource.h"

NAN_MODULE_INIT(InitAll) {
  TestFrameSource::Init(target);
  TestFrameDestination::Init(target);
}

NODE_MODULE(addon, InitAll)
