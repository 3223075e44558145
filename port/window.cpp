// The main window and its message queue. The queue is the same for every
// back end: a back end's events arrive through portWindow_PostMessage when
// the queue is read.
#include "port/window.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "port/clock.h"
#include "port/driver.h"
#include "port/input.h"
#ifndef __EMSCRIPTEN__
#include "port/instance.h"
#endif

namespace {
// Capacity of the message ring. Every index into the queue is taken modulo this value, so the
// array and the wrap-around stay in step when it changes.
constexpr int kQueueSize = 256;

// Guards queue, queueHead and queueCount together. std::mutex is not recursive, so code holding it
// must not call portWindow_PostMessage or portWindow_PeekMessage.
std::mutex queueLock;
portMessage queue[kQueueSize];
// Index of the oldest message; the next free slot is queueHead + queueCount, wrapped. With head
// 250 and 10 messages waiting, the next one goes into slot 260 % 256 = 4.
int queueHead = 0;
int queueCount = 0;

portWindow *mainWindow = nullptr;
}  // namespace

void portwindow_Pump() {
    if (mainWindow) mainWindow->drivers->window->pump();
#ifndef __EMSCRIPTEN__
    // A later start of the program asks the first one to come forward (the
    // browser build has no second start).
    if (portInstance_PollRaise() && mainWindow) portWindow_Raise(mainWindow);
#endif
}

portWindow *portWindow_Create(const char *title, int width, int height, bool fullscreen) {
    if (mainWindow || width <= 0 || height <= 0) return nullptr;
    portWindow *w = static_cast<portWindow *>(calloc(1, sizeof(portWindow)));
    if (!w) return nullptr;
    w->drivers = &port_Drivers();
    snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    w->width = width;
    w->height = height;
    w->fullscreen = fullscreen;
    // The record is filled in before this call because the driver reads it, for example its title
    // and fullscreen flag. calloc left hidden at zero, so the window counts as shown.
    if (!w->drivers->window->create(w)) {
        free(w);
        return nullptr;
    }
    // Set only once the driver has succeeded, so a failed attempt leaves room for another and
    // portWindow_Main still returns null during create.
    mainWindow = w;
    portInput_Flush();
    return w;
}

void portWindow_Destroy(portWindow *window) {
    if (!window) return;
    // The driver tears down its side while the record is still valid; the memory goes last.
    window->drivers->window->destroy(window);
    if (window == mainWindow) mainWindow = nullptr;
    free(window);
}

portWindow *portWindow_Main() { return mainWindow; }

void portWindow_SetTitle(portWindow *window, const char *title) {
    if (!window) return;
    snprintf(window->title, sizeof window->title, "%s", title ? title : "");
    window->drivers->window->setTitle(window);
}

const char *portWindow_Title(const portWindow *window) { return window ? window->title : ""; }

bool portWindow_SetFullscreen(portWindow *window, bool fullscreen) {
    if (!window) return false;
    if (!window->drivers->window->setFullscreen(window, fullscreen)) return false;
    // Recorded only after the driver accepts the change, so a refusal leaves the old state
    // standing.
    window->fullscreen = fullscreen;
    return true;
}

bool portWindow_IsFullscreen(const portWindow *window) { return window && window->fullscreen; }

bool portWindow_PeekMessage(portMessage *message, bool remove) {
    // Must run before the lock is taken: the back end posts its events through
    // portWindow_PostMessage, which takes the same lock and would otherwise deadlock.
    portwindow_Pump();
    std::lock_guard<std::mutex> hold(queueLock);
    if (queueCount == 0) return false;
    if (message) *message = queue[queueHead];
    if (remove) {
        queueHead = (queueHead + 1) % kQueueSize;
        queueCount--;
    }
    return true;
}

bool portWindow_WaitMessage(portMessage *message, uint32_t timeoutMs) {
    uint32_t start = portClock_Ms();
    for (;;) {
        if (portWindow_PeekMessage(message, true)) return true;
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32. The queue is read before this test, so a timeout of 0 still polls once.
        uint32_t waited = portClock_Ms() - start;
        if (waited >= timeoutMs) return false;
        uint32_t step = timeoutMs - waited;
        // Sleeps in short steps because events are gathered only when the next peek pumps. If the
        // sleeps are exact, a timeout of 12 is spent as 5, 5 and 2.
        portClock_Sleep(step < 5 ? step : 5);
    }
}

void portWindow_PostMessage(int kind, int key, int active) {
    portinput_Note(kind, key);
    std::lock_guard<std::mutex> hold(queueLock);
    if (queueCount == kQueueSize) {
        // A full queue drops its oldest message; quit and close must not be lost.
        queueHead = (queueHead + 1) % kQueueSize;
        queueCount--;
    }
    portMessage &m = queue[(queueHead + queueCount) % kQueueSize];
    m.kind = kind;
    m.key = key;
    m.active = active;
    m.time = portClock_Ms();
    queueCount++;
}

void portWindow_PostQuit() { portWindow_PostMessage(PORT_MSG_QUIT, 0, 0); }

void portWindow_Raise(portWindow *window) {
    // A driver may leave raise null, as the browser one does; the request is then dropped.
    if (window && window->drivers->window->raise) window->drivers->window->raise(window);
}

int portWindow_RaiseCount(const portWindow *window) { return window ? window->raiseCount : 0; }

void portWindow_Show(portWindow *window, bool shown) {
    if (!window) return;
    if (window->drivers->window->show) window->drivers->window->show(window, shown);
    // Kept even when the driver has no show function, so portWindow_IsShown reports what was last
    // asked for.
    window->hidden = !shown;
}

bool portWindow_IsShown(const portWindow *window) { return window && !window->hidden; }
