// The main window and its message queue. There is one main window; messages
// are read with a non-blocking look-ahead. The headless back end keeps the
// window as a record without a display; messages reach it only through
// portWindow_PostMessage.
#pragma once
#include <cstdint>

struct portWindow;

enum portMessageKind {
    PORT_MSG_NONE = 0,
    PORT_MSG_KEYDOWN,   // key: PORT_KEY_* (input.h)
    PORT_MSG_KEYUP,     // key: PORT_KEY_*
    PORT_MSG_ACTIVATE,  // active: 1 gained, 0 lost focus
    PORT_MSG_CLOSE,     // the user asked to close the window
    PORT_MSG_QUIT,      // the application asked to end its loop
                        // (key: its exit code when posted with one)
};

struct portMessage {
    int kind;       // portMessageKind
    int key;        // PORT_KEY_* for key messages
    int active;     // for PORT_MSG_ACTIVATE
    uint32_t time;  // port clock milliseconds when the message arrived
};

// Creates the main window (null if one exists or no display can be had).
// The client area is width x height, or the whole screen when fullscreen.
portWindow *portWindow_Create(const char *title, int width, int height, bool fullscreen);
void portWindow_Destroy(portWindow *window);
// The main window, or null.
portWindow *portWindow_Main();
void portWindow_SetTitle(portWindow *window, const char *title);
const char *portWindow_Title(const portWindow *window);
bool portWindow_SetFullscreen(portWindow *window, bool fullscreen);
bool portWindow_IsFullscreen(const portWindow *window);

// Looks at the next message without waiting: false when the queue is empty.
// With `remove` the message is taken off the queue.
bool portWindow_PeekMessage(portMessage *message, bool remove);
// Waits up to `timeoutMs` (port clock) for a message and takes it.
bool portWindow_WaitMessage(portMessage *message, uint32_t timeoutMs);
// Puts a message at the end of the queue (its time is set to now).
void portWindow_PostMessage(int kind, int key, int active);
// Asks the loop to end: queues PORT_MSG_QUIT.
void portWindow_PostQuit();

// Brings the window to the front (restoring it when minimised). A second
// start of the program asks for this through port/instance.h; the message
// pump then raises the main window.
void portWindow_Raise(portWindow *window);
// How often the headless back end was asked to raise the window (0 on the
// others).
int portWindow_RaiseCount(const portWindow *window);
// Shows or hides the window; a window starts shown.
void portWindow_Show(portWindow *window, bool shown);
bool portWindow_IsShown(const portWindow *window);
