// kwint controls: what the input layer reads, live in console windows. The
// keys that are down (or were pressed) with their press counts and the
// fraction of the frame they were down, and every axis of the mouse and of
// each joystick, read once a frame through stdControl. A small window of its
// own takes the keyboard and mouse focus; Escape held for a second quits.
#pragma once
#include <cstdint>

// How often the controls are read, and how long Escape is held to quit.
constexpr uint32_t kKwControlsFrameMs = 30;
constexpr uint32_t kKwControlsEscapeMs = 1000;

// Where the console shows things (80 x 25 cells): the key list on the left,
// the mouse and the two joysticks stacked on the right.
constexpr int kKwControlsKeysLeft = 0, kKwControlsKeysTop = 1;
constexpr int kKwControlsAxesLeft = 40;
constexpr int kKwControlsMouseTop = 1;
constexpr int kKwControlsJoyTop[2] = {7, 16};

struct tKwControlsHooks {
    // Called once a frame after the console shows what that frame read, and
    // before the wait for the next one; input posted here belongs to the
    // next frame.
    void (*frameShown)(int frame, void *context) = nullptr;
    void *context = nullptr;
};

// Runs the command (argv[0] is "controls"): the exit status. `hooks` may be
// null.
int kwControlsRun(int argc, char **argv, const tKwControlsHooks *hooks);
