// Script class ThreadPool: n workers and the scheduler of their timed tasks.
#ifndef TANDREL_THREADPOOL_H_
#define TANDREL_THREADPOOL_H_

#include "ScriptPool.h"
#include "thread/ThreadPool.h"

using ThreadPool = ScriptPool<ferux::ThreadPool>;

#endif  // TANDREL_THREADPOOL_H_
