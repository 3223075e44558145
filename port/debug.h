// Debug output and blocking messages.
#pragma once

// Debug output: stderr, or the log file when one is set.
void portDebug_Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Sends debug output to `path` (appending); null goes back to stderr.
bool portDebug_SetLogFile(const char *path);

// A message the user confirms with OK: a message box on a display, a line on
// stderr ("caption: text") when headless or when no box can be shown. It
// never blocks a headless run.
void portDebug_MessageBox(const char *caption, const char *text);
// Number of message boxes shown or printed so far (tests read it).
int portDebug_MessageBoxCount();
// The text of the last message box ("" before the first).
const char *portDebug_LastMessageBox();
