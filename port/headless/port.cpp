// The headless back end: no display, no sound card. Windows and pages are
// plain records, sound plays on the port clock; tests, CI and batch tools
// use it.
#include "port/driver.h"

namespace {
void shutdown() {}
}  // namespace

const portDriverSet portheadless_drivers = {
    .name = "headless",
    .shutdown = shutdown,
    .window = &portheadless_window,
    .page = &portheadless_page,
    .input = &portheadless_input,
    .sound = &portheadless_sound,
    .debug = &portheadless_debug,
    .surface = &portheadless_surface,
    .console = &portheadless_console,
};
