// The surfaces service: display drivers and their modes, a screen page with an
// optional flipping back page, off-screen surfaces, 256-entry palettes and
// text output, with DirectDraw's calls and result codes as the display layer
// knows them.
//
// A display object (portDDraw) stands for one driver. At the exclusive,
// full-screen cooperative level it can set a display mode; the primary
// surface created then is the screen page. No real video mode is ever set on
// the desktop: the SDL back end shows the mode's own pixels, converted once
// per present into a streaming texture scaled to the window (made full screen
// while the mode is set) with the aspect kept; the headless back end shows
// nothing. Both hand every present to the capture hook.
//
// What is presented, and when: the primary surface's current front buffer,
// at every Flip, and whenever the front buffer itself changes: after an
// Unlock, Blt, BltFast or ReleaseDC on the primary surface and after a change
// of the palette it shows. Drawing into the back buffer shows at the next
// Flip. Nothing is presented unless the object holds the screen at the
// exclusive level with a mode set, nor after FlipToGDISurface until the
// exclusive level is set again.
//
// Surfaces and palettes are counted references: GetAttachedSurface adds one
// to the back buffer, SetPalette one to the palette; a primary keeps its back
// buffer, a surface its palette and every surface or palette its display
// object until released. Release in any order is safe.
//
// Geometry from callers is checked: widths and heights of 1 to 16384, at most
// 256 MiB of pixels, rectangles inside the surface (else DDERR_INVALIDRECT);
// nothing reads or writes outside a surface. Blits do not stretch and do not
// convert formats.
//
// Every call returns DD_OK (0) or one of the DDERR_* codes below (negative
// as 32-bit signed values, with values of this service's own).
// Calls run on the display's thread; the service keeps no lock.
#pragma once
#include <cstdint>

struct portWindow;
struct portDDraw;
struct portSurface;
struct portPalette;
struct portSurfaceDC;
struct portFont;

// ---- result codes ---------------------------------------------------------

// Every result the service knows, with its name: X(name, value). The display
// layer builds its table of names from this list.
#define PORT_DD_RESULTS(X)                                  \
    X(DD_OK, 0)                                             \
    X(DDERR_ALREADYINITIALIZED, 0x88760001u)                \
    X(DDERR_CANNOTATTACHSURFACE, 0x88760002u)               \
    X(DDERR_CANNOTDETACHSURFACE, 0x88760003u)               \
    X(DDERR_CURRENTLYNOTAVAIL, 0x88760004u)                 \
    X(DDERR_EXCEPTION, 0x88760005u)                         \
    X(DDERR_GENERIC, 0x88760006u)                           \
    X(DDERR_HEIGHTALIGN, 0x88760007u)                       \
    X(DDERR_INCOMPATIBLEPRIMARY, 0x88760008u)               \
    X(DDERR_INVALIDCAPS, 0x88760009u)                       \
    X(DDERR_INVALIDCLIPLIST, 0x8876000Au)                   \
    X(DDERR_INVALIDMODE, 0x8876000Bu)                       \
    X(DDERR_INVALIDOBJECT, 0x8876000Cu)                     \
    X(DDERR_INVALIDPARAMS, 0x8876000Du)                     \
    X(DDERR_INVALIDPIXELFORMAT, 0x8876000Eu)                \
    X(DDERR_INVALIDRECT, 0x8876000Fu)                       \
    X(DDERR_LOCKEDSURFACES, 0x88760010u)                    \
    X(DDERR_NO3D, 0x88760011u)                              \
    X(DDERR_NOALPHAHW, 0x88760012u)                         \
    X(DDERR_NOCLIPLIST, 0x88760013u)                        \
    X(DDERR_NOCOLORCONVHW, 0x88760014u)                     \
    X(DDERR_NOCOOPERATIVELEVELSET, 0x88760015u)             \
    X(DDERR_NOCOLORKEY, 0x88760016u)                        \
    X(DDERR_NOCOLORKEYHW, 0x88760017u)                      \
    X(DDERR_NODIRECTDRAWSUPPORT, 0x88760018u)               \
    X(DDERR_NOEXCLUSIVEMODE, 0x88760019u)                   \
    X(DDERR_NOFLIPHW, 0x8876001Au)                          \
    X(DDERR_NOGDI, 0x8876001Bu)                             \
    X(DDERR_NOMIRRORHW, 0x8876001Cu)                        \
    X(DDERR_NOTFOUND, 0x8876001Du)                          \
    X(DDERR_NOOVERLAYHW, 0x8876001Eu)                       \
    X(DDERR_NORASTEROPHW, 0x8876001Fu)                      \
    X(DDERR_NOROTATIONHW, 0x88760020u)                      \
    X(DDERR_NOSTRETCHHW, 0x88760021u)                       \
    X(DDERR_NOT4BITCOLOR, 0x88760022u)                      \
    X(DDERR_NOT4BITCOLORINDEX, 0x88760023u)                 \
    X(DDERR_NOT8BITCOLOR, 0x88760024u)                      \
    X(DDERR_NOTEXTUREHW, 0x88760025u)                       \
    X(DDERR_NOVSYNCHW, 0x88760026u)                         \
    X(DDERR_NOZBUFFERHW, 0x88760027u)                       \
    X(DDERR_NOZOVERLAYHW, 0x88760028u)                      \
    X(DDERR_OUTOFCAPS, 0x88760029u)                         \
    X(DDERR_OUTOFMEMORY, 0x8876002Au)                       \
    X(DDERR_OUTOFVIDEOMEMORY, 0x8876002Bu)                  \
    X(DDERR_OVERLAYCANTCLIP, 0x8876002Cu)                   \
    X(DDERR_OVERLAYCOLORKEYONLYONEACTIVE, 0x8876002Du)      \
    X(DDERR_PALETTEBUSY, 0x8876002Eu)                       \
    X(DDERR_COLORKEYNOTSET, 0x8876002Fu)                    \
    X(DDERR_SURFACEALREADYATTACHED, 0x88760030u)            \
    X(DDERR_SURFACEALREADYDEPENDENT, 0x88760031u)           \
    X(DDERR_SURFACEBUSY, 0x88760032u)                       \
    X(DDERR_CANTLOCKSURFACE, 0x88760033u)                   \
    X(DDERR_SURFACEISOBSCURED, 0x88760034u)                 \
    X(DDERR_SURFACELOST, 0x88760035u)                       \
    X(DDERR_SURFACENOTATTACHED, 0x88760036u)                \
    X(DDERR_TOOBIGHEIGHT, 0x88760037u)                      \
    X(DDERR_TOOBIGSIZE, 0x88760038u)                        \
    X(DDERR_TOOBIGWIDTH, 0x88760039u)                       \
    X(DDERR_UNSUPPORTED, 0x8876003Au)                       \
    X(DDERR_UNSUPPORTEDFORMAT, 0x8876003Bu)                 \
    X(DDERR_UNSUPPORTEDMASK, 0x8876003Cu)                   \
    X(DDERR_VERTICALBLANKINPROGRESS, 0x8876003Du)           \
    X(DDERR_WASSTILLDRAWING, 0x8876003Eu)                   \
    X(DDERR_XALIGN, 0x8876003Fu)                            \
    X(DDERR_INVALIDDIRECTDRAWGUID, 0x88760040u)             \
    X(DDERR_DIRECTDRAWALREADYCREATED, 0x88760041u)          \
    X(DDERR_NODIRECTDRAWHW, 0x88760042u)                    \
    X(DDERR_PRIMARYSURFACEALREADYEXISTS, 0x88760043u)       \
    X(DDERR_NOEMULATION, 0x88760044u)                       \
    X(DDERR_REGIONTOOSMALL, 0x88760045u)                    \
    X(DDERR_CLIPPERISUSINGHWND, 0x88760046u)                \
    X(DDERR_NOCLIPPERATTACHED, 0x88760047u)                 \
    X(DDERR_NOHWND, 0x88760048u)                            \
    X(DDERR_HWNDSUBCLASSED, 0x88760049u)                    \
    X(DDERR_HWNDALREADYSET, 0x8876004Au)                    \
    X(DDERR_NOPALETTEATTACHED, 0x8876004Bu)                 \
    X(DDERR_NOPALETTEHW, 0x8876004Cu)                       \
    X(DDERR_BLTFASTCANTCLIP, 0x8876004Du)                   \
    X(DDERR_NOBLTHW, 0x8876004Eu)                           \
    X(DDERR_NODDROPSHW, 0x8876004Fu)                        \
    X(DDERR_OVERLAYNOTVISIBLE, 0x88760050u)                 \
    X(DDERR_NOOVERLAYDEST, 0x88760051u)                     \
    X(DDERR_INVALIDPOSITION, 0x88760052u)                   \
    X(DDERR_NOTAOVERLAYSURFACE, 0x88760053u)                \
    X(DDERR_EXCLUSIVEMODEALREADYSET, 0x88760054u)           \
    X(DDERR_NOTFLIPPABLE, 0x88760055u)                      \
    X(DDERR_CANTDUPLICATE, 0x88760056u)                     \
    X(DDERR_NOTLOCKED, 0x88760057u)                         \
    X(DDERR_CANTCREATEDC, 0x88760058u)                      \
    X(DDERR_NODC, 0x88760059u)                              \
    X(DDERR_WRONGMODE, 0x8876005Au)                         \
    X(DDERR_IMPLICITLYCREATED, 0x8876005Bu)                 \
    X(DDERR_NOTPALETTIZED, 0x8876005Cu)

#define PORT_DD_DECLARE_RESULT(name, value) constexpr int32_t name = int32_t(value);
PORT_DD_RESULTS(PORT_DD_DECLARE_RESULT)
#undef PORT_DD_DECLARE_RESULT

// Number of entries of PORT_DD_RESULTS (DD_OK included).
constexpr int kPortDDNumResults = 93;
// The name of a result code, or null for a code the service does not know.
const char *portDD_ResultName(int32_t code);

// ---- flags ----------------------------------------------------------------

// Cooperative levels.
constexpr uint32_t DDSCL_FULLSCREEN = 0x0001;
constexpr uint32_t DDSCL_ALLOWREBOOT = 0x0002;
constexpr uint32_t DDSCL_NOWINDOWCHANGES = 0x0004;
constexpr uint32_t DDSCL_NORMAL = 0x0008;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x0010;
constexpr uint32_t DDSCL_ALLOWMODEX = 0x0040;

// Surface capabilities (portSurfaceCaps::caps).
constexpr uint32_t DDSCAPS_3D = 0x00000001;
constexpr uint32_t DDSCAPS_ALPHA = 0x00000002;
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x00000004;
constexpr uint32_t DDSCAPS_COMPLEX = 0x00000008;
constexpr uint32_t DDSCAPS_FLIP = 0x00000010;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr uint32_t DDSCAPS_OVERLAY = 0x00000080;
constexpr uint32_t DDSCAPS_PALETTE = 0x00000100;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr uint32_t DDSCAPS_TEXTURE = 0x00001000;
constexpr uint32_t DDSCAPS_3DDEVICE = 0x00002000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr uint32_t DDSCAPS_VISIBLE = 0x00008000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x00020000;
constexpr uint32_t DDSCAPS_OWNDC = 0x00040000;
constexpr uint32_t DDSCAPS_MODEX = 0x00200000;

// Which fields of a portSurfaceDesc are valid (portSurfaceDesc::flags).
constexpr uint32_t DDSD_CAPS = 0x00000001;
constexpr uint32_t DDSD_HEIGHT = 0x00000002;
constexpr uint32_t DDSD_WIDTH = 0x00000004;
constexpr uint32_t DDSD_PITCH = 0x00000008;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr uint32_t DDSD_LPSURFACE = 0x00000800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x00001000;
constexpr uint32_t DDSD_CKSRCBLT = 0x00010000;
constexpr uint32_t DDSD_REFRESHRATE = 0x00040000;

// Pixel format kinds (portPixelFormat::flags).
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr uint32_t DDPF_RGB = 0x00000040;

// Driver capabilities (portDDCaps::caps).
constexpr uint32_t DDCAPS_3D = 0x00000001;
constexpr uint32_t DDCAPS_BLT = 0x00000040;
constexpr uint32_t DDCAPS_BLTCOLORFILL = 0x04000000;
constexpr uint32_t DDCAPS_COLORKEY = 0x00400000;
constexpr uint32_t DDCAPS_PALETTE = 0x00008000;

// Palette capabilities (portDD_CreatePalette).
constexpr uint32_t DDPCAPS_8BIT = 0x00000004;
constexpr uint32_t DDPCAPS_INITIALIZE = 0x00000008;
constexpr uint32_t DDPCAPS_ALLOW256 = 0x00000040;

// The flag byte of a palette entry.
constexpr uint8_t PORT_PALENTRY_RESERVED = 0x01;
constexpr uint8_t PORT_PALENTRY_READONLY = 0x40;  // SetEntries leaves the entry as it is

// Lock, Blt, BltFast, colour keys, flip and blit status, vertical blank.
constexpr uint32_t DDLOCK_SURFACEMEMORYPTR = 0x00000000;
constexpr uint32_t DDLOCK_WAIT = 0x00000001;
constexpr uint32_t DDLOCK_READONLY = 0x00000010;
constexpr uint32_t DDLOCK_WRITEONLY = 0x00000020;

constexpr uint32_t DDBLT_COLORFILL = 0x00000400;
constexpr uint32_t DDBLT_KEYSRC = 0x00008000;
constexpr uint32_t DDBLT_WAIT = 0x01000000;

constexpr uint32_t DDBLTFAST_NOCOLORKEY = 0x00000000;
constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x00000001;
constexpr uint32_t DDBLTFAST_WAIT = 0x00000010;

constexpr uint32_t DDCKEY_SRCBLT = 0x00000008;

constexpr uint32_t DDFLIP_WAIT = 0x00000001;

constexpr uint32_t DDGFS_CANFLIP = 0x00000001;
constexpr uint32_t DDGFS_ISFLIPDONE = 0x00000002;
constexpr uint32_t DDGBS_CANBLT = 0x00000001;
constexpr uint32_t DDGBS_ISBLTDONE = 0x00000002;

constexpr uint32_t DDWAITVB_BLOCKBEGIN = 0x00000001;
constexpr uint32_t DDWAITVB_BLOCKEND = 0x00000004;

// ---- records --------------------------------------------------------------

// A driver's identifier; drivers other than the primary one have their own.
struct portGuid {
    uint8_t bytes[16];
};

struct portPixelFormat {
    uint32_t size;         // sizeof(portPixelFormat)
    uint32_t flags;        // DDPF_RGB or DDPF_PALETTEINDEXED8
    uint32_t fourCC;       // 0
    uint32_t rgbBitCount;  // 8, 16, 24 or 32
    uint32_t redMask;      // 0 for palettised formats
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
};

struct portColorKey {
    uint32_t low;  // a key is one value: low == high
    uint32_t high;
};

struct portSurfaceCaps {
    uint32_t caps;  // DDSCAPS_*
};

// The size field every surface description carries: the record's size on
// the 32-bit machine the display layer was written for. The record here holds
// a 64-bit pointer, so sizeof differs; only the field's value is checked.
constexpr uint32_t kPortSurfaceDescSize = 108;

struct portSurfaceDesc {
    uint32_t size;  // kPortSurfaceDescSize
    uint32_t flags; // DDSD_*: which fields are valid
    uint32_t height;
    uint32_t width;
    int32_t pitch;  // bytes from one row to the next
    uint32_t backBufferCount;
    uint32_t refreshRate;  // Hz, for modes
    uint32_t alphaBitDepth;
    uint32_t reserved;
    void *surface;  // first pixel, while locked
    portColorKey ckDestOverlay;
    portColorKey ckDestBlt;
    portColorKey ckSrcOverlay;
    portColorKey ckSrcBlt;
    portPixelFormat pixelFormat;
    portSurfaceCaps caps;
};

// The size field of a capability record (its size on the original machine;
// only the fields below are kept).
constexpr uint32_t kPortDDCapsSize = 364;

struct portDDCaps {
    uint32_t size;  // kPortDDCapsSize
    uint32_t caps;  // DDCAPS_*
    uint32_t colorKeyCaps;
    uint32_t palCaps;
    uint32_t totalVideoMemory;  // bytes
    uint32_t freeVideoMemory;   // bytes
    portSurfaceCaps surfaceCaps;
};

// A palette entry with its flag byte (PORT_PALENTRY_*).
struct portPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// A rectangle by its edges: right and bottom are exclusive.
struct portSurfaceRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Blit effects: the fill colour of a DDBLT_COLORFILL blit.
constexpr uint32_t kPortBltFxSize = 100;
struct portBltFx {
    uint32_t size;  // kPortBltFxSize
    uint32_t fillColor;  // the low 8, 16, 24 or 32 bits count, by the surface's depth
};

// ---- drivers and the display object ---------------------------------------

// Called once per driver: guid null for the primary driver. Returns 0 to stop.
typedef int (*portDDEnumCallback)(const portGuid *guid, const char *description, const char *name,
                                  void *context);
// Called once per display mode (width, height, pitch, pixel format, refresh
// rate filled). Returns 0 to stop.
typedef int (*portDDModeCallback)(const portSurfaceDesc *mode, void *context);

int32_t portDD_Enumerate(portDDEnumCallback callback, void *context);
// The display object of a driver: guid null (or all zero) for the primary.
int32_t portDD_Create(const portGuid *guid, portDDraw **dd);
// DDSCL_NORMAL, or DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE (| DDSCL_ALLOWMODEX);
// the exclusive level needs the window. Leaving the exclusive level hands the
// window back as it was.
int32_t portDD_SetCooperativeLevel(portDDraw *dd, portWindow *window, uint32_t flags);
// Driver and emulation capabilities; either may be null. Their size fields
// must be kPortDDCapsSize.
int32_t portDD_GetCaps(portDDraw *dd, portDDCaps *driver, portDDCaps *emulation);
// Lists the modes (the same list at every level: no mode is a ModeX mode).
int32_t portDD_EnumDisplayModes(portDDraw *dd, portDDModeCallback callback, void *context);
// Needs the exclusive level; one of the listed modes.
int32_t portDD_SetDisplayMode(portDDraw *dd, int width, int height, int bpp);
int32_t portDD_RestoreDisplayMode(portDDraw *dd);
// desc->size must be kPortSurfaceDescSize; DDSD_CAPS needed. A primary surface
// (DDSCAPS_PRIMARYSURFACE) takes the mode's size and format (the desktop's
// without a mode) and, with DDSCAPS_FLIP | DDSCAPS_COMPLEX and
// DDSD_BACKBUFFERCOUNT 1, one flipping back buffer. Any other surface needs
// DDSD_WIDTH and DDSD_HEIGHT and takes DDSD_PIXELFORMAT or the primary's format;
// it lies in video memory unless DDSCAPS_SYSTEMMEMORY is asked or video memory
// is used up.
int32_t portDD_CreateSurface(portDDraw *dd, const portSurfaceDesc *desc, portSurface **surface);
// flags: DDPCAPS_8BIT (required) | DDPCAPS_INITIALIZE (take `entries`) |
// DDPCAPS_ALLOW256 (without it entries 0 and 255 stay black and white).
int32_t portDD_CreatePalette(portDDraw *dd, uint32_t flags, const portPaletteEntry entries[256],
                             portPalette **palette);
// The desktop becomes visible: presents stop until the exclusive level again.
int32_t portDD_FlipToGDISurface(portDDraw *dd);
// Waits for the start of the next vertical blank: a 60 Hz tick of the port
// clock (virtual clock: advances it).
int32_t portDD_WaitForVerticalBlank(portDDraw *dd, uint32_t flags);
// Drops the caller's reference (returns the references left): the display
// mode is restored and the screen handed back at once; the record goes with
// its last surface or palette.
uint32_t portDD_Release(portDDraw *dd);

// ---- 3D renderers ---------------------------------------------------------

// A 3D renderer that the back end can draw with on this machine.
struct port3DDevice {
    const char *name;      // the renderer's own name (lives as long as the program)
    bool accelerated;      // drawn by the graphics hardware
    bool software;         // drawn by the processor
    bool renderTarget;     // can draw into textures
    bool vsync;            // can keep presents in step with the vertical blank
    int maxTextureWidth;   // the largest texture, 0 when not known
    int maxTextureHeight;
};

constexpr int kPortMax3DDevices = 16;

// Called once per renderer. Returns 0 to stop.
typedef int (*portDD3DCallback)(const port3DDevice *device, void *context);
// Lists the 3D renderers available to the display object's driver (at most
// kPortMax3DDevices): the SDL back end's render drivers, the headless back
// end's one software renderer, none in the browser build.
int32_t portDD_Enumerate3D(portDDraw *dd, portDD3DCallback callback, void *context);

// ---- surfaces -------------------------------------------------------------

// caps DDSCAPS_BACKBUFFER: the primary's back buffer (adds a reference).
int32_t portSurface_GetAttachedSurface(portSurface *surface, const portSurfaceCaps *caps,
                                       portSurface **attached);
// desc->size must be kPortSurfaceDescSize; fills every field (`surface` null).
int32_t portSurface_GetSurfaceDesc(portSurface *surface, portSurfaceDesc *desc);
// Locks the whole surface (rect null) or a rectangle of it: desc gets the
// description with `surface` = the first pixel and `pitch`, valid until the
// matching Unlock. Locks nest.
int32_t portSurface_Lock(portSurface *surface, const portSurfaceRect *rect, portSurfaceDesc *desc,
                         uint32_t flags);
int32_t portSurface_Unlock(portSurface *surface, void *pointer);
// DDBLT_COLORFILL with fx->fillColor over dstRect (null: whole surface); or a
// copy of srcRect (null: whole source) to dstRect (null: whole destination)
// of the same size and depth, with DDBLT_KEYSRC skipping the source's key.
int32_t portSurface_Blt(portSurface *dst, const portSurfaceRect *dstRect, portSurface *src,
                        const portSurfaceRect *srcRect, uint32_t flags, const portBltFx *fx);
// A copy of srcRect (null: whole source) to (x, y); DDBLTFAST_SRCCOLORKEY
// skips the source's key.
int32_t portSurface_BltFast(portSurface *dst, int32_t x, int32_t y, portSurface *src,
                            const portSurfaceRect *srcRect, uint32_t flags);
// Swaps the primary's front and back buffers and presents the new front
// (target must be null or the back buffer). Needs the exclusive level.
int32_t portSurface_Flip(portSurface *front, portSurface *target, uint32_t flags);
// DD_OK when done (flips and blits finish at once), DDERR_WASSTILLDRAWING
// while portSurface_TestBusy says so, DDERR_SURFACELOST when lost.
int32_t portSurface_GetFlipStatus(portSurface *surface, uint32_t flags);
int32_t portSurface_GetBltStatus(portSurface *surface, uint32_t flags);
// A lost surface usable again (contents undefined). A back buffer is restored
// with its primary: restoring it alone gives DDERR_IMPLICITLYCREATED.
int32_t portSurface_Restore(portSurface *surface);
bool portSurface_IsLost(const portSurface *surface);
// DDCKEY_SRCBLT with key->low == key->high, or key null to remove the key.
int32_t portSurface_SetColorKey(portSurface *surface, uint32_t flags, const portColorKey *key);
// Attaches (palette null: detaches) a palette to an 8-bit surface.
int32_t portSurface_SetPalette(portSurface *surface, portPalette *palette);
// The attached palette, with a reference added; DDERR_NOPALETTEATTACHED.
int32_t portSurface_GetPalette(portSurface *surface, portPalette **palette);
// Drops a reference; returns the references left (0: gone).
uint32_t portSurface_Release(portSurface *surface);

// ---- text -----------------------------------------------------------------

// A drawing context on the surface for text (the surface is held as if
// locked until ReleaseDC). Text is drawn with a transparent background, in
// the font selected into the context (port/font.h) or, with none, a built-in
// bitmap font.
int32_t portSurface_GetDC(portSurface *surface, portSurfaceDC **dc);
int32_t portSurface_ReleaseDC(portSurface *surface, portSurfaceDC *dc);
// Draws the context's text with `font` (not owned: it must outlive its
// selection), or with the built-in font when null. The font selected before.
portFont *portSurfaceDC_SelectFont(portSurfaceDC *dc, portFont *font);
// The built-in font's character cell height in pixels (8 at start; rounded
// down to a multiple of 8, at least 8).
void portSurfaceDC_SetFontHeight(portSurfaceDC *dc, int height);
// The text colour; on an 8-bit surface, the nearest entry of its palette.
void portSurfaceDC_SetTextColor(portSurfaceDC *dc, uint8_t red, uint8_t green, uint8_t blue);
// Draws the text with its top left at (x, y), clipped to the surface. Returns
// true.
bool portSurfaceDC_TextOut(portSurfaceDC *dc, int x, int y, const char *text);

// ---- palettes -------------------------------------------------------------

// Entries first .. first + count - 1 (within 0..255); flags 0.
int32_t portPalette_SetEntries(portPalette *palette, uint32_t flags, int first, int count,
                               const portPaletteEntry *entries);
int32_t portPalette_GetEntries(portPalette *palette, uint32_t flags, int first, int count,
                               portPaletteEntry *entries);
// Drops a reference; returns the references left (0: gone).
uint32_t portPalette_Release(portPalette *palette);

// ---- presents and test hooks ----------------------------------------------

// Called with every present (both back ends) on the calling thread: the
// front buffer's pixels, its format and, for 8-bit pixels, the palette shown
// (256 x red, green, blue).
typedef void (*portSurfaceCapture)(const uint8_t *pixels, int width, int height, int pitch,
                                   const portPixelFormat *format, const uint8_t rgb[768],
                                   uint32_t timeMs, void *context);
void portSurface_SetCaptureHook(portSurfaceCapture hook, void *context);
// Presents since start-up.
uint32_t portSurface_PresentCount();

// Makes a surface lost, as when another program took the screen: a primary
// with its back buffer. Its calls return DDERR_SURFACELOST until Restore.
void portSurface_TestLose(portSurface *surface);
// The next `count` flip and blit status queries (and flips) of the surface
// answer DDERR_WASSTILLDRAWING.
void portSurface_TestBusy(portSurface *surface, int count);
// Makes the next call of the named kind fail with `code` (0 clears), so that
// callers' failure paths can be tested.
enum portDDCall {
    PORT_DD_CALL_ENUMERATE,
    PORT_DD_CALL_CREATE,
    PORT_DD_CALL_SETCOOPERATIVELEVEL,
    PORT_DD_CALL_GETCAPS,
    PORT_DD_CALL_ENUMDISPLAYMODES,
    PORT_DD_CALL_SETDISPLAYMODE,
    PORT_DD_CALL_RESTOREDISPLAYMODE,
    PORT_DD_CALL_CREATESURFACE,
    PORT_DD_CALL_CREATEPALETTE,
    PORT_DD_CALL_GETATTACHEDSURFACE,
    PORT_DD_CALL_GETSURFACEDESC,
    PORT_DD_CALL_LOCK,
    PORT_DD_CALL_UNLOCK,
    PORT_DD_CALL_BLT,
    PORT_DD_CALL_BLTFAST,
    PORT_DD_CALL_FLIP,
    PORT_DD_CALL_SETPALETTE,
    PORT_DD_CALL_SETENTRIES,
    PORT_DD_CALL_GETDC,
    PORT_DD_CALL_FLIPTOGDISURFACE,
    PORT_DD_CALL_RESTORE,
    PORT_DD_CALL_GETFLIPSTATUS,
    PORT_DD_CALL_GETBLTSTATUS,
    PORT_DD_CALL_SETCOLORKEY,
    PORT_DD_CALL_ENUMERATE3D,
    PORT_DD_CALL_COUNT
};
void portDD_TestFailNext(portDDCall call, int32_t code);
// The headless back end's driver capabilities: with `has3D` its driver
// reports DDCAPS_3D (default off).
void portDD_TestSet3D(bool has3D);
// The format of the 16-bit display modes: 5-6-5 (default) or, with `use555`,
// 5-5-5, as on a card of that kind. Off-screen surfaces take either format
// through DDSD_PIXELFORMAT at any time.
void portDD_TestUse555(bool use555);
