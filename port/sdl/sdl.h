// Shared by the SDL back end's files; the only port header that includes SDL.
#pragma once
#include <SDL.h>

// Starts SDL's video once; false when there is no display (reason printed).
bool portsdl_InitVideo();
// The main window's SDL window, or null when there is none or it is not SDL's.
SDL_Window *portsdl_MainWindow();
// The window's renderer, made on first use (null after a message when none
// can be had). SDL's first choice, unless there is no graphics card or that
// choice is OpenGL drawn by a software rasteriser (as on a virtual X
// server): then SDL's own software renderer, which does the same scaling
// for a fraction of the processor time and memory. A renderer asked for
// with SDL_RENDER_DRIVER is taken as it is.
SDL_Renderer *portsdl_WindowRenderer(SDL_Window *window);
// An SDL scancode in the input layer's key numbering; -1 for keys it lacks.
int portsdl_KeyFromScancode(SDL_Scancode scancode);
// Hands a keyboard or mouse event to the input service's buffers.
void portsdl_InputEvent(const SDL_Event &event);
