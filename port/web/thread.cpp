// The thread service in the browser build: a page has no threads of its own
// here. No thread can be started, which the movie core answers by reading
// the movie on the calling thread.
#include "port/thread.h"

portThread *portThread_Start(void (*)(void *), void *) { return nullptr; }
void portThread_Join(portThread *) {}
void portThread_Yield() {}
