// Start-up of the port layer: the choice of the back ends' driver sets.
#include "port/port.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "port/driver.h"

namespace {
// SDL until port_Init says otherwise.
std::atomic<const portDriverSet *> current{&portsdl_drivers};
}  // namespace

bool port_Init(bool headless) {
    const char *env = getenv("KWINT_HEADLESS");
    if (env && !strcmp(env, "1")) headless = true;
    current.store(headless ? &portheadless_drivers : &portsdl_drivers);
    return true;
}

void port_Shutdown() {
    // Either back end may have been used since start-up.
    portsdl_drivers.shutdown();
    portheadless_drivers.shutdown();
}

bool port_IsHeadless() { return current.load() == &portheadless_drivers; }

const portDriverSet &port_Drivers() { return *current.load(); }
