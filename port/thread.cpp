/*
 * Wraps std::thread in a heap handle that portThread_Start allocates and portThread_Join frees, so
 * a handle must not be used again after the join.
 */
#include "port/thread.h"

#include <new>
#include <thread>

struct portThread {
    std::thread thread;
};

portThread *portThread_Start(void (*body)(void *), void *arg) {
    portThread *t = new (std::nothrow) portThread;
    if (!t) return nullptr;
    // std::thread reports failure by throwing; callers get null instead.
    try {
        t->thread = std::thread(body, arg);
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

void portThread_Join(portThread *thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void portThread_Yield() { std::this_thread::yield(); }
