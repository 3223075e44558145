// The thread service: start a thread and wait for it. Flags shared between
// threads are std::atomic.
#pragma once

struct portThread;

// Starts `body(arg)` on a new thread; null when no thread could be made.
portThread *portThread_Start(void (*body)(void *), void *arg);
// Waits for the thread to end and releases it.
void portThread_Join(portThread *thread);
// Gives up the rest of this thread's time slice.
void portThread_Yield();
