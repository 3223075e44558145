// Subcommands of the kwint command. Each tools/cmd_*.cpp file registers its
// command with a static KwintCommand; main() dispatches by name.
#pragma once

struct KwintCommand {
    const char *name;
    const char *summary;  // one line for `kwint --help`
    // argv[0] is the command name; returns the process exit status.
    int (*run)(int argc, char **argv);
    KwintCommand(const char *name, const char *summary, int (*run)(int, char **));
};

// Exit statuses shared by the commands.
enum { KWINT_EXIT_OK = 0, KWINT_EXIT_FAILED = 1, KWINT_EXIT_USAGE = 2 };
