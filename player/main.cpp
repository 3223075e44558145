// The player's entry point: the port layer (headless when KWINT_HEADLESS is
// "1"), the command line as the platform would give it, then the window
// kernel through WinMain.
#include <string>

#include "player/test.h"
#include "player/wKernel.h"
#include "port/port.h"

int main(int argc, char **argv) {
    port_Init(false);
    SetProcessCommandLine(argc, argv);
    std::string arguments;
    for (int i = 1; i < argc; i++) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    return WinMain(nullptr, nullptr, arguments.c_str(), SW_SHOWNORMAL);
}
