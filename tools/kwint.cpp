// kwint: look inside, play, export and make Kwint movies.
#include <cstdio>
#include <cstring>

#include "tools/kwint_cli.h"

namespace {
constexpr int kMaxCommands = 32;
// Both variables are set up at compile time, before the KwintCommand constructors run, so commands
// in other source files can register in whatever order their statics are built. The array keeps
// only pointers, so a command has to live as long as the program.
const KwintCommand *commands[kMaxCommands];
int numCommands = 0;

void usage(FILE *out) {
    fprintf(out, "usage: kwint <command> [options] FILE...\n\ncommands:\n");
    for (int i = 0; i < numCommands; i++)
        fprintf(out, "  %-10s %s\n", commands[i]->name, commands[i]->summary);
    fprintf(out, "\n'kwint <command> --help' describes a command.\n");
}
}  // namespace

KwintCommand::KwintCommand(const char *n, const char *s, int (*r)(int, char **))
    : name(n), summary(s), run(r) {
    if (numCommands < kMaxCommands) {
        // Keep the list in name order for the help text.
        int i = numCommands++;
        // The strict comparison leaves equal names in registration order. Adding "info" to
        // "export, play" moves "play" up one slot and stops at "export".
        while (i > 0 && strcmp(commands[i - 1]->name, n) > 0) {
            commands[i] = commands[i - 1];
            i--;
        }
        commands[i] = this;
    }
}

int main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        usage(stdout);
        return KWINT_EXIT_OK;
    }
    // The match is exact, and the command's result becomes the exit status.
    for (int i = 0; i < numCommands; i++)
        if (!strcmp(argv[1], commands[i]->name)) return commands[i]->run(argc - 1, argv + 1);
    fprintf(stderr, "kwint: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return KWINT_EXIT_USAGE;
}
