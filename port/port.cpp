// Start-up of the port layer: the choice of the back ends' driver sets.
#include "port/port.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "port/driver.h"

namespace {
// The back end with a display and a sound card: SDL, or in the browser build
// the page's canvas and Web Audio.
#ifdef __EMSCRIPTEN__
const portDriverSet &displayDrivers = portweb_drivers;
#else
const portDriverSet &displayDrivers = portsdl_drivers;
#endif

// That one until port_Init says otherwise.
std::atomic<const portDriverSet *> current{&displayDrivers};
}  // namespace

bool port_Init(bool headless) {
    const char *env = getenv("KWINT_HEADLESS");
    if (env && !strcmp(env, "1")) headless = true;
    current.store(headless ? &portheadless_drivers : &displayDrivers);
    return true;
}

void port_Shutdown() {
    // Either back end may have been used since start-up.
    displayDrivers.shutdown();
    portheadless_drivers.shutdown();
}

bool port_IsHeadless() { return current.load() == &portheadless_drivers; }

const portDriverSet &port_Drivers() { return *current.load(); }
