// The port layer's drivers; not for callers of the port.
//
// A service with more than one back end keeps what every back end shares in
// port/<service>.cpp and calls through a driver record: the few functions
// that differ between back ends. Each back end lives in its own folder
// (port/sdl/, port/headless/, and port/web/ in the browser build, where it
// takes SDL's place) with one file per service defining that
// service's record, and port/<backend>/port.cpp gathers its records into the
// back end's driver set. port_Init chooses a set once; a window, page, sound
// device or buffer keeps the set it was made with for its whole life.
//
// A service adds its back ends by declaring its record type below with the
// records of each back end, adding a field to portDriverSet, writing
// port/<backend>/<service>.cpp for each back end, and filling the field in
// each back end's port.cpp. A new back end adds a folder with one
// file per service, its set, and its choice in port_Init.
#pragma once
#include <cstdint>
#include <mutex>

#include "port/font.h"
#include "port/console.h"
#include "port/input.h"
#include "port/soundbuf.h"
#include "port/surface.h"
#include "port/window.h"

struct portDriverSet;

// ---- start-up -------------------------------------------------------------

// The set of drivers chosen by port_Init.
const portDriverSet &port_Drivers();

// ---- window ---------------------------------------------------------------

struct portWindow {
    const portDriverSet *drivers;  // the back end the window was made with
    char title[256];
    int width;
    int height;
    bool fullscreen;
    void *driverData;  // the back end's own window (null when it needs none)
    int raiseCount;    // raise requests the headless back end recorded
    bool hidden;       // hidden by portWindow_Show
};

struct portWindowDriver {
    // Opens the back end's window for `window`, whose title, size and mode
    // are set; false when no window can be had.
    bool (*create)(portWindow *window);
    void (*destroy)(portWindow *window);
    // Shows window->title.
    void (*setTitle)(portWindow *window);
    bool (*setFullscreen)(portWindow *window, bool fullscreen);
    // Moves the back end's waiting events into the message queue.
    void (*pump)();
    // Brings the window to the front.
    void (*raise)(portWindow *window);
    // Shows or hides the window.
    void (*show)(portWindow *window, bool shown);
};
extern const portWindowDriver portsdl_window;       // port/sdl/window.cpp
extern const portWindowDriver portheadless_window;  // port/headless/window.cpp
extern const portWindowDriver portweb_window;       // port/web/window.cpp (browser build)

// Lets the main window's back end fill the message queue.
void portwindow_Pump();

// ---- window page ----------------------------------------------------------

struct portPage {
    const portDriverSet *drivers;  // those of its window
    portWindow *window;
    int width;
    int height;
    uint8_t palette[768];
    void *driverData;  // the back end's own page (null when it needs none)
};

struct portPageDriver {
    // Makes the back end's page of page->width x page->height for page->window.
    bool (*create)(portPage *page);
    void (*release)(portPage *page);
    // Shows `height` rows of `width` pixels (both within the page) through
    // page->palette; returns the number of rows shown.
    int (*present)(portPage *page, const uint8_t *pixels, int width, int height, int pitch);
};
extern const portPageDriver portsdl_page;       // port/sdl/page.cpp
extern const portPageDriver portheadless_page;  // port/headless/page.cpp
extern const portPageDriver portweb_page;       // port/web/page.cpp (browser build)

// ---- input ----------------------------------------------------------------

struct portInputDriver {
    // Mouse position in window pixels and buttons, as portInput_Mouse.
    uint32_t (*mouse)(int *x, int *y);
    // Shows or hides the pointer.
    void (*showCursor)(bool show);
    // Joysticks, as portInput_NumJoysticks, portInput_JoyCaps, portInput_JoyRead.
    int (*joyCount)();
    bool (*joyCaps)(int joystick, portJoyCaps *caps);
    bool (*joyRead)(int joystick, portJoyState *state);
};
extern const portInputDriver portsdl_input;       // port/sdl/input.cpp
extern const portInputDriver portheadless_input;  // port/headless/input.cpp
extern const portInputDriver portweb_input;       // port/web/input.cpp (browser build)

// Key-state bookkeeping of the input service, fed by the message queue.
void portinput_Note(int kind, int key);

// ---- sound buffer ---------------------------------------------------------

constexpr int kPortMaxSoundBuffers = 8;

struct portSoundDevice {
    const portDriverSet *drivers;  // the back end the device was opened with
    portSoundFormat output;
    portWindow *window;
    int level;
    portSoundBuffer *buffers[kPortMaxSoundBuffers];
    int numBuffers;
    void *driverData;  // the back end's handle of the open output
};

struct portSoundBuffer {
    const portDriverSet *drivers;  // those of its device, kept after the device goes
    portSoundDevice *device;
    bool primary;
    portSoundFormat format;
    uint32_t block;  // bytes per sample frame
    uint8_t *data;
    uint32_t size;
    uint8_t *scratch;  // the private copy handed out by a lock
    bool locked;
    uint32_t lockOffset;
    uint32_t lockBytes1;
    uint32_t lockBytes2;
    bool playing;
    uint32_t play;  // play cursor, a multiple of `block`
    int32_t volume;
    int32_t gain;      // 16.16 fixed point
    void *driverData;  // the back end's playing state
};

// The functions marked "lock held" run with portsound_Lock() taken.
struct portSoundDriver {
    // Opens the output of `device` at device->output; false when there is
    // none (the reason has been printed).
    bool (*open)(portSoundDevice *device);
    // Closes the output; no output callback runs after it returns.
    void (*close)(portSoundDevice *device);
    // Makes and frees the back end's playing state of a buffer.
    // Bytes of the back end's playing state of a buffer (driverData), made
    // zero with the buffer and freed with it.
    size_t bufferStateBytes;
    // Brings the play cursor of a playing secondary buffer up to now (lock held).
    void (*advance)(portSoundBuffer *buffer);
    // The buffer starts playing from its play cursor (lock held).
    void (*start)(portSoundBuffer *buffer);
    // The play cursor was moved (lock held).
    void (*setPosition)(portSoundBuffer *buffer);
    // The position being heard, where it trails the play cursor (the bytes
    // handed to the output) by what the output still holds (lock held); null
    // when the play cursor is what is heard.
    uint32_t (*heard)(portSoundBuffer *buffer);
};
extern const portSoundDriver portsdl_sound;       // port/sdl/soundbuf.cpp
extern const portSoundDriver portheadless_sound;  // port/headless/soundbuf.cpp
extern const portSoundDriver portweb_sound;       // port/web/soundbuf.cpp (browser build)

// Guards every buffer's bytes and cursors and the device's buffer list; the
// SDL audio callback takes it too.
std::mutex &portsound_Lock();
// Hands `count` bytes of `buffer` played at `timeMs` to the capture hook (lock held).
void portsound_Capture(const portSoundBuffer *buffer, const uint8_t *bytes, uint32_t count,
                       uint32_t timeMs);
// Plays `frames` sample frames from the play cursor round the ring, handing
// each contiguous run to the capture hook; the first frame is played at
// `timeMs` (lock held).
void portsound_Consume(portSoundBuffer *buffer, uint64_t frames, uint32_t timeMs);

// ---- debug ----------------------------------------------------------------

struct portDebugDriver {
    // Shows a message box and waits for OK; false when none can be shown.
    bool (*messageBox)(const char *caption, const char *text);
};
extern const portDebugDriver portsdl_debug;       // port/sdl/debug.cpp
extern const portDebugDriver portheadless_debug;  // port/headless/debug.cpp
extern const portDebugDriver portweb_debug;       // port/web/debug.cpp (browser build)

// ---- surfaces -------------------------------------------------------------

// A display driver as a back end lists it.
struct portSurfaceDevice {
    bool hasGuid;  // false for the primary driver
    portGuid guid;
    const char *description;
    const char *name;
};

constexpr int kPortMaxSurfaceDevices = 4;

struct portDDraw {
    const portDriverSet *drivers;  // the back end the object was made with
    int device;                    // index in the back end's list
    uint32_t refs;
    portWindow *window;   // given with the cooperative level
    uint32_t coopFlags;   // DDSCL_* of the current level
    bool modeSet;         // a display mode is set
    int width, height;    // the mode (or the desktop without one)
    portPixelFormat format;
    bool savedFullscreen;  // the window's own state before the mode
    bool shown;            // the back end shows the mode (driver open)
    bool gdiShown;         // FlipToGDISurface: nothing is presented
    portSurface *primary;  // the screen page, while it exists (not a reference)
    uint32_t videoUsed;    // bytes of video memory in use
    void *driverData;      // the back end's display of the mode (null when none)
};

struct portSurfaceDriver {
    // Fills up to kPortMaxSurfaceDevices drivers; returns how many.
    int (*devices)(portSurfaceDevice *out);
    // Capability flags (DDCAPS_*) and video memory in bytes of a driver.
    uint32_t (*caps)(int device);
    uint32_t videoMemory;
    // The desktop's size.
    void (*desktop)(int *width, int *height);
    // Makes and frees the back end's display of dd's mode (dd->width x
    // dd->height in dd->format) on dd->window.
    bool (*open)(portDDraw *dd);
    void (*close)(portDDraw *dd);
    // Shows width x height pixels in dd->format, `pitch` bytes apart; rgb is
    // the palette of 8-bit pixels.
    void (*present)(portDDraw *dd, const uint8_t *pixels, int pitch, const uint8_t rgb[768]);
    // Fills up to `max` 3D renderers; returns how many.
    int (*renderers)(port3DDevice *out, int max);
};
// Turns rows of pixels of any of the service's formats into 0xAARRGGBB
// (alpha 255), each component widened by repeating its bits; keeps a table
// of the last 16-bit format it met.
struct portSurfaceConverter {
    portPixelFormat format;  // that of `table`
    bool valid;
    uint32_t table[65536];
};
void portsurface_ToARGB(portSurfaceConverter *conv, const portPixelFormat *format,
                        const uint8_t rgb[768], const uint8_t *pixels, int pitch, int width,
                        int height, uint8_t *out, int outPitch);
// A component of `bits` bits widened to 8 by repeating its bits.
uint32_t portsurface_Widen(uint32_t value, int bits);

extern const portSurfaceDriver portsdl_surface;       // port/sdl/surface.cpp
extern const portSurfaceDriver portheadless_surface;  // port/headless/surface.cpp
extern const portSurfaceDriver portweb_surface;       // port/web/surface.cpp (browser build)

// ---- fonts ----------------------------------------------------------------

// The TrueType renderer under the font service (port/font.cpp): SDL2_ttf for
// both desktop back ends (port/sdl/font.cpp), none in the browser build
// (port/web/font.cpp, where every open fails and fonts are built-in ones).
struct portFontFace;
// Opens the TrueType file at `path` at the largest size whose cell
// (ascent + descent) is at most `height` pixels (height > 0), or with an em
// of -height pixels (height < 0); `bold` and `italic` are drawn by the
// renderer. Null on failure, with the reason (static text) in *why.
portFontFace *portfont_OpenFace(const char *path, int height, bool bold, bool italic, const char **why);
void portfont_CloseFace(portFontFace *face);
// The cell height of a line, in pixels.
int portfont_FaceHeight(const portFontFace *face);
// Renders a NUL-terminated Latin-1 text solid into `mask` (left and top 0).
bool portfont_RenderFace(portFontFace *face, const char *text, portFontMask *mask);

// ---- console --------------------------------------------------------------

// Shows the console's grid, which port/console.cpp keeps; every position it
// is given lies within the grid.
struct portConsoleDriver {
    // Takes the display of the console; false when there is none (the grid
    // then works unseen).
    bool (*open)();
    // Gives the display back, its colours reset and its cursor shown.
    void (*close)();
    void (*setTitle)(const char *title);
    void (*minimize)();
    // Shows `count` cells of `row` from `column`.
    void (*draw)(int column, int row, const portConsoleCell *cells, int count);
    // Ends a batch of draws: the cursor at (column, row), shown or hidden.
    void (*cursor)(int column, int row, bool visible);
    void (*flushInput)();
    // The columns and rows the display has room for; false when unknown.
    bool (*displaySize)(int *columns, int *rows);
};
extern const portConsoleDriver portsdl_console;       // port/sdl/console.cpp
extern const portConsoleDriver portheadless_console;  // port/headless/console.cpp
extern const portConsoleDriver portweb_console;       // port/web/console.cpp (browser build)

// ---- the sets -------------------------------------------------------------

struct portDriverSet {
    const char *name;  // the back end's name, for messages
    // Closes whatever the back end opened outside a window or a device.
    void (*shutdown)();
    const portWindowDriver *window;
    const portPageDriver *page;
    const portInputDriver *input;
    const portSoundDriver *sound;
    const portDebugDriver *debug;
    const portSurfaceDriver *surface;
    const portConsoleDriver *console;
};
extern const portDriverSet portsdl_drivers;       // port/sdl/port.cpp
extern const portDriverSet portheadless_drivers;  // port/headless/port.cpp
extern const portDriverSet portweb_drivers;       // port/web/port.cpp (browser build)
