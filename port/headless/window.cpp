// Headless window: the record alone; messages reach the queue only through
// portWindow_PostMessage.
#include "port/driver.h"

namespace {
bool create(portWindow *) { return true; }
void destroy(portWindow *) {}
void setTitle(portWindow *) {}
bool setFullscreen(portWindow *, bool) { return true; }
void pump() {}
// Nothing to show; the request is counted for the tests.
void raise(portWindow *window) { window->raiseCount++; }
void show(portWindow *, bool) {}
}  // namespace

const portWindowDriver portheadless_window = {
    .create = create,
    .destroy = destroy,
    .setTitle = setTitle,
    .setFullscreen = setFullscreen,
    .pump = pump,
    .raise = raise,
    .show = show,
};
