// Shared by the browser back end's files; the only port header that includes
// Emscripten's. The page hands the module its <canvas> and prepares the Web
// Audio output (port/web/port.js, the browser side of this back end).
#pragma once
#include <emscripten.h>
#include <emscripten/html5.h>

// A KeyboardEvent.code ("KeyF", "ArrowLeft", ...) in the input layer's key
// numbering; -1 for keys it lacks.
int portweb_KeyFromCode(const char *code);
// Follows the mouse over the page's canvas while the main window is open.
void portweb_InputAttach();
void portweb_InputDetach();
// Hands the open sound device's output what it needs next, and drops what a
// stopped buffer left queued; the window's pump calls it.
void portweb_ServiceSound();
