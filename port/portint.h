// Shared between the port layer's back ends; not for callers of the port.
#pragma once
#include <cstdint>

struct SDL_Window;

// SDL back end of the window service.
bool portsdl_InitVideo();
SDL_Window *portsdl_MainWindow();

SDL_Window *portsdl_CreateWindow(const char *title, int width, int height, bool fullscreen);
void portsdl_DestroyWindow(SDL_Window *window);
void portsdl_SetTitle(SDL_Window *window, const char *title);
bool portsdl_SetFullscreen(SDL_Window *window, bool fullscreen);
// Moves waiting SDL events into the port's message queue.
void portsdl_PumpMessages();
uint32_t portsdl_Mouse(int *x, int *y);

struct portsdlPage;
portsdlPage *portsdl_CreatePage(SDL_Window *window, int width, int height);
void portsdl_ReleasePage(portsdlPage *page);
int portsdl_PresentPage(portsdlPage *page, const uint8_t *pixels, int width, int height, int pitch,
                        const uint8_t rgb[768]);

// Key-state bookkeeping of the input service, fed by the message queue.
void portinput_Note(int kind, int key);
