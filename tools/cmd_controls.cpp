// kwint controls: the keys, the mouse and the joysticks as the std library's
// input layer reads them, live in console windows (tools/controls/monitor.h).
#include "tools/controls/monitor.h"
#include "tools/kwint_cli.h"

namespace {

int run(int argc, char **argv) { return kwControlsRun(argc, argv, nullptr); }

const KwintCommand command("controls", "keys, mouse and joystick axes live, as the input layer reads them", run);

}  // namespace
