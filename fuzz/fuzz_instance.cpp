// The instance socket: every datagram a later start (or anyone else of the
// user's) can send. Only the exact request may raise the window; anything
// else is taken off the socket and dropped.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/instance.h"

namespace {

constexpr char kName[] = "fuzz";

struct Target {
    int fd = -1;
    sockaddr_un addr{};
};

Target *target() {
    static Target *t = [] {
        auto *made = new Target;
        static char dir[] = "/tmp/kw_fuzz_instance_XXXXXX";
        if (!mkdtemp(dir)) abort();
        static std::string run = std::string(dir) + "/run";
        // Runs after the claim's own clean-up at exit (handlers run last first).
        atexit([] {
            rmdir(run.c_str());
            rmdir(dir);
        });
        if (portInstance_Claim(kName, run.c_str()) != PORT_INSTANCE_FIRST || portInstance_Error()[0]) abort();
        std::string path = run + "/" + kName + ".sock";
        made->addr.sun_family = AF_UNIX;
        memcpy(made->addr.sun_path, path.c_str(), path.size() + 1);
        made->fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        if (made->fd < 0) abort();
        return made;
    }();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Target *t = target();
    if (size > 65000) return 0;
    if (sendto(t->fd, data, size, 0, reinterpret_cast<const sockaddr *>(&t->addr), sizeof t->addr) !=
        ssize_t(size))
        return 0;
    bool exact = size == strlen(kPortInstanceRaise) && memcmp(data, kPortInstanceRaise, size) == 0;
    if (portInstance_PollRaise() != exact) abort();
    if (portInstance_PollRaise()) abort();  // each request raises once
    return 0;
}
