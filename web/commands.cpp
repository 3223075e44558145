// The kwint commands the page runs (info, framemd5): the same command files
// as the desktop's `kwint`, registered here instead of in its main(). Each
// runs in a module instance of its own, as a command runs in a process of
// its own; what it prints reaches the page through the module's print and
// printErr.
#include <cstdio>
#include <cstring>

#include "tools/kwint_cli.h"

namespace {
constexpr int kMaxCommands = 8;
const KwintCommand *commands[kMaxCommands];
int numCommands = 0;
}  // namespace

KwintCommand::KwintCommand(const char *n, const char *s, int (*r)(int, char **)) : name(n), summary(s), run(r) {
    if (numCommands < kMaxCommands) commands[numCommands++] = this;
}

extern "C" {

// Runs `kwint <command> <movie>`; the command's exit status (2 for a command
// this build lacks).
int kwweb_command(const char *command, const char *movie) {
    for (int i = 0; i < numCommands; i++) {
        if (strcmp(commands[i]->name, command) != 0) continue;
        char *argv[] = {const_cast<char *>(command), const_cast<char *>(movie), nullptr};
        int status = commands[i]->run(2, argv);
        fflush(stdout);
        fflush(stderr);
        return status;
    }
    fprintf(stderr, "kwint: unknown command '%s'\n", command);
    return KWINT_EXIT_USAGE;
}

}  // extern "C"
