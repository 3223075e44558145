// Opens a small SDL window ("controls keys") and reads the keyboard through
// the input layer every 20 ms: every press of a keyboard key it reads goes
// into the keys file as the key number, one line each, in the order of the
// frames. Writes "ready" into the flag file once the layer has read a few
// frames. Runs until the window is closed, it is killed, or 30 seconds pass.
// test_kwint_controls runs it under Xvfb and sends it keys with xdotool.
#include <cstdio>
#include <cstring>

#include "port/clock.h"
#include "port/input.h"
#include "port/port.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/System/stdControl.h"
#include "std/System/stdPlatform.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: controls_keys_show FLAG-FILE KEYS-FILE\n");
        return 2;
    }
    FILE *keys = fopen(argv[2], "w");
    if (!keys) return 1;
    static tHostServices hs;
    stdPlatform_InitServices(&hs);
    std_pHS = &hs;
    port_Init(false);
    portWindow *window = portWindow_Create("controls keys", 320, 200, false);
    if (!window) return 1;
    stdControl_Startup();
    stdControl_Open();
    bool closed = false;
    for (int frame = 0; frame < 1500 && !closed; frame++) {
        portMessage m;
        while (portWindow_PeekMessage(&m, true)) {
            if (m.kind == PORT_MSG_CLOSE || m.kind == PORT_MSG_QUIT) closed = true;
            else if (m.kind == PORT_MSG_ACTIVATE) stdControl_SetActivation(m.active);
        }
        stdControl_ReadControls();
        for (int k = 0; k < PORT_NUM_KEYS; k++) {
            int count = 0;
            stdControl_ReadKey(k, &count);
            for (int i = 0; i < count; i++) fprintf(keys, "%d\n", k);
        }
        fflush(keys);
        if (frame == 10) {
            if (FILE *f = fopen(argv[1], "w")) {
                fputs("ready\n", f);
                fclose(f);
            }
        }
        portClock_Sleep(20);
    }
    fclose(keys);
    stdControl_Close();
    stdControl_Shutdown();
    portWindow_Destroy(window);
    port_Shutdown();
    return 0;
}
