// Back-end choice and the debug service.
#include <SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/debug.h"
#include "port/port.h"
#include "port/portint.h"

namespace {
std::atomic<bool> headlessMode{false};
// Held while logFile is used or swapped and while the message box record is written, so output
// from several threads does not interleave.
std::mutex debugLock;
FILE *logFile = nullptr;
int numMessageBoxes = 0;
char lastMessageBox[512];
}  // namespace

bool port_Init(bool headless) {
    const char *env = getenv("KWINT_HEADLESS");
    // Only the exact value "1" forces headless mode; any other value leaves the caller's choice
    // standing.
    if (env && !strcmp(env, "1")) headless = true;
    headlessMode.store(headless);
    return true;
}

void port_Shutdown() {
    if (SDL_WasInit(0)) SDL_Quit();
}

bool port_IsHeadless() { return headlessMode.load(); }

bool portsdl_InitVideo() {
    // Returning early keeps repeated calls from raising SDL's reference count on the video
    // subsystem.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        portDebug_Print("port: no display (%s)\n", SDL_GetError());
        return false;
    }
    return true;
}

void portDebug_Print(const char *fmt, ...) {
    std::lock_guard<std::mutex> hold(debugLock);
    va_list args;
    va_start(args, fmt);
    vfprintf(logFile ? logFile : stderr, fmt, args);
    va_end(args);
    if (logFile) fflush(logFile);
}

bool portDebug_SetLogFile(const char *path) {
    std::lock_guard<std::mutex> hold(debugLock);
    // Closing the old log first means a null path or a failed open leaves output going to stderr.
    if (logFile) fclose(logFile);
    logFile = nullptr;
    if (!path) return true;
    logFile = fopen(path, "a");
    return logFile != nullptr;
}

void portDebug_MessageBox(const char *caption, const char *text) {
    {
        // The lock ends with this block because the box below waits for a click, and other threads
        // must still be able to print meanwhile.
        std::lock_guard<std::mutex> hold(debugLock);
        numMessageBoxes++;
        snprintf(lastMessageBox, sizeof lastMessageBox, "%s", text);
    }
    // A box needs a display; a headless run must never wait for a click.
    if (!port_IsHeadless() && SDL_WasInit(SDL_INIT_VIDEO) &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, portsdl_MainWindow()) == 0)
        return;
    // Reached when headless, when video is not up, or when SDL could not show the box.
    std::lock_guard<std::mutex> hold(debugLock);
    fprintf(stderr, "%s: %s\n", caption, text);
}

int portDebug_MessageBoxCount() {
    std::lock_guard<std::mutex> hold(debugLock);
    return numMessageBoxes;
}

const char *portDebug_LastMessageBox() { return lastMessageBox; }
