// Shared by the SDL back end's files; the only port header that includes SDL.
#pragma once
#include <SDL.h>

// Starts SDL's video once; false when there is no display (reason printed).
bool portsdl_InitVideo();
// The main window's SDL window, or null when there is none or it is not SDL's.
SDL_Window *portsdl_MainWindow();
// An SDL scancode in the input layer's key numbering; -1 for keys it lacks.
int portsdl_KeyFromScancode(SDL_Scancode scancode);
// Hands a keyboard or mouse event to the input service's buffers.
void portsdl_InputEvent(const SDL_Event &event);
