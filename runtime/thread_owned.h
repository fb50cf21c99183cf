// thread_owned<T>(): a T for the calling thread, made on its first use and
// destroyed (its destructor run) when the thread ends.
#pragma once

#ifdef _WIN32
#include "runtime/thread_owned_win32.h"
#else
#include "runtime/thread_owned_posix.h"
#endif
