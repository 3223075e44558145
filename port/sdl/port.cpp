// The SDL back end: a real window, page and sound device, with SDL started
// piecemeal as each service first needs it.
#include "port/debug.h"
#include "port/driver.h"
#include "port/sdl/sdl.h"

namespace {
void shutdown() {
    if (SDL_WasInit(0)) SDL_Quit();
}
}  // namespace

bool portsdl_InitVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        portDebug_Print("port: no display (%s)\n", SDL_GetError());
        return false;
    }
    return true;
}

const portDriverSet portsdl_drivers = {
    .name = "sdl",
    .shutdown = shutdown,
    .window = &portsdl_window,
    .page = &portsdl_page,
    .input = &portsdl_input,
    .sound = &portsdl_sound,
    .debug = &portsdl_debug,
    .surface = &portsdl_surface,
    .console = &portsdl_console,
};
