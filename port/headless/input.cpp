// Headless input: no mouse; keys come from posted messages.
#include "port/driver.h"

namespace {
uint32_t mouse(int *x, int *y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}
}  // namespace

const portInputDriver portheadless_input = {.mouse = mouse};
