// The logging header is header-only; this unit keeps the library non-empty
// until the class loggers' units land.
#include "logger.h"
