// Headless debug: no message box, so a headless run never waits for a click.
#include "port/driver.h"

namespace {
bool messageBox(const char *, const char *) { return false; }
}  // namespace

const portDebugDriver portheadless_debug = {.messageBox = messageBox};
