// The browser back end: the window is the page's <canvas>, the page is drawn
// on it with putImageData, sound plays through Web Audio and keys come from
// the page's keyboard events. It takes SDL's place in the browser build.
#include "port/driver.h"

namespace {
// The page owns its canvas and its audio context; nothing to close.
void shutdown() {}
}  // namespace

const portDriverSet portweb_drivers = {
    .name = "web",
    .shutdown = shutdown,
    .window = &portweb_window,
    .page = &portweb_page,
    .input = &portweb_input,
    .sound = &portweb_sound,
    .debug = &portweb_debug,
    .surface = &portweb_surface,
    .console = &portweb_console,
};
