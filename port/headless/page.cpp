// Headless window page: shows nothing; the capture hook sees every picture.
#include "port/driver.h"

namespace {
bool create(portPage *) { return true; }
void release(portPage *) {}
int present(portPage *, const uint8_t *, int, int height, int) { return height; }
}  // namespace

const portPageDriver portheadless_page = {.create = create, .release = release, .present = present};
