// thread_owned<T>() on Windows. With mingw-w64's emulated TLS a
// thread_local object's destructor runs after its storage has been freed,
// so the object lives on the heap and a thread-specific key (whose
// destructor receives the object itself) destroys it; only a pointer is
// thread_local.
#pragma once

#include <pthread.h>

#include <cstdlib>
#include <new>

template <class T>
struct ThreadOwnedSlot {
    static thread_local T* object;

    static void destroy(void* p) {
        object = nullptr;  // a later use in this thread makes a new one
        delete static_cast<T*>(p);
    }

    static pthread_key_t key() {
        static const pthread_key_t k = [] {
            pthread_key_t made;
            if (pthread_key_create(&made, destroy) != 0) std::abort();
            return made;
        }();
        return k;
    }

    static T& make() {
        T* p = new T;
        pthread_setspecific(key(), p);
        object = p;
        return *p;
    }
};

template <class T>
thread_local T* ThreadOwnedSlot<T>::object = nullptr;

template <class T>
inline T& thread_owned() {
    T* p = ThreadOwnedSlot<T>::object;
    return p ? *p : ThreadOwnedSlot<T>::make();
}
