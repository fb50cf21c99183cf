// thread_owned<T>() on Linux: a C++ thread_local object.
#pragma once

template <class T>
inline T& thread_owned() {
    thread_local T object;
    return object;
}
