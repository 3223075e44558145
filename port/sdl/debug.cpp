// SDL debug: a message box over the main window, when video is running.
#include "port/driver.h"
#include "port/sdl/sdl.h"

namespace {
bool messageBox(const char *caption, const char *text) {
    return SDL_WasInit(SDL_INIT_VIDEO) &&
           SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, portsdl_MainWindow()) == 0;
}
}  // namespace

const portDebugDriver portsdl_debug = {.messageBox = messageBox};
