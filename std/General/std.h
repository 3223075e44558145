// The front of the std platform library: the host services record that every
// std module reports through, and the located messages they report with.
#pragma once
#include "base/hostserv.h"

// The record given at start-up; every std module prints and asserts through
// it. Null until then: std code falls back to the platform's own services
// (stdplatform_Services), so that a message before start-up is still shown.
extern tHostServices *std_pHS;

// Puts the source file's name (without directories) and "(line): " in front
// of a message and hands the text to `printEntry`, to be printed verbatim.
// Nothing happens when printEntry is null. The text is cut to 1024 bytes.
// Returns 0.
int stdPrintf(int (*printEntry)(const char *, ...), const char *sourceFile, int line,
              const char *format, ...) __attribute__((format(printf, 4, 5)));
