// Script class IOThreadPool: n IO workers, each a GLib main loop.
#ifndef TANDREL_IOTHREADPOOL_H_
#define TANDREL_IOTHREADPOOL_H_

#include "ScriptPool.h"
#include "thread/IOThreadPool.h"

using IOThreadPool = ScriptPool<ferux::IOThreadPool>;

#endif  // TANDREL_IOTHREADPOOL_H_
