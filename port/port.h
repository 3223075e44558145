// Start-up of the port layer: chooses the back end of every service once.
// The SDL back end needs a display and a sound card; the headless one needs
// neither and is what tests, CI and batch tools use.
#pragma once

// Chooses the back end: headless when `headless` is set or the environment
// variable KWINT_HEADLESS is "1". Calling it again switches back ends (only
// while no window or sound device is open). Returns true.
bool port_Init(bool headless);
// Closes whatever the SDL back end opened.
void port_Shutdown();
bool port_IsHeadless();
