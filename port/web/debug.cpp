// Browser debug: a message box is a notice on the page (its message line),
// never a blocking alert, so a movie goes on playing behind it.
#include "port/driver.h"
#include "port/web/web.h"

namespace {
EM_JS(int, portweb_show_message, (const char *caption, const char *text), {
    var w = Module["portWeb"];
    return w && w.showMessage(UTF8ToString(caption), UTF8ToString(text)) ? 1 : 0;
});

bool messageBox(const char *caption, const char *text) { return portweb_show_message(caption, text) != 0; }
}  // namespace

const portDebugDriver portweb_debug = {.messageBox = messageBox};
