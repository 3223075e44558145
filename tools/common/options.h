// The command line of every kwint command. An option is `--name value` or
// `--name=value` (a short one, `-o value`, only the first form); a flag takes
// no value; every other word, "-" included, is a positional argument; `--help`
// and `-h` print the command's help. The words are read in order and the
// first problem ends the command with a message in the command's own words.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

// One option. Messages may hold {cmd} (the command's name), {name} (the
// option's), {value} (the value given), {lo} and {hi} (an integer's range);
// a message of several lines is several lines on stderr.
struct tKwOption {
    const char *name = nullptr;  // "--offset", "-o"
    bool takesValue = false;
    void *target = nullptr;
    // Stores the value in target (value is null for a flag); false when the
    // value is not acceptable.
    bool (*take)(const tKwOption *option, const char *value) = nullptr;
    // Integers: the range, and the base: 10 decimal only, 0 decimal or 0x hex.
    int64_t lo = 0;
    uint64_t hi = 0;
    int base = 0;
    // This option's messages; null for the command line's.
    const char *missing = nullptr;
    const char *bad = nullptr;
};

struct tKwCommandLine {
    const char *command = nullptr;  // "info"
    void (*usage)(FILE *out) = nullptr;
    std::vector<tKwOption> options;
    std::vector<const char *> *positional = nullptr;
    size_t maxPositional = 0;  // 0: any number
    const char *unknownOption = "kwint {cmd}: unknown option '{arg}'";  // {arg}: the word as given
    bool usageAfterUnknown = true;
    const char *missingValue = "kwint {cmd}: {name} needs a value";
    const char *badValue = "kwint {cmd}: bad value for {name}: '{value}'";
    bool usageAfterBad = false;  // after a bad or a missing value
    const char *tooMany = "kwint {cmd}: one movie at a time";
};

// Reads argv[1..argc-1] (argv[0] is the command's name). True when the
// command is to run; otherwise *status is its exit status: 0 after the help
// (on stdout), 2 after a message on stderr.
bool kwParseOptions(const tKwCommandLine &line, int argc, char **argv, int *status);

// The command line of a subcommand that reads one file and writes another
// (IN OUT), with its own options: true with *in and *out set when it is to
// run; otherwise *status is its exit status, as kwParseOptions gives it, or 2
// after the usage on stderr when IN or OUT is missing.
bool kwParseInOut(const char *command, void (*usage)(FILE *out), int argc, char **argv,
                  std::vector<tKwOption> options, std::string *in, std::string *out, int *status);

// A command made of subcommands (`kwint audio decode ...`): runs the one
// argv[1] names with argv shifted by one, prints the help for --help, -h and
// "help", and refuses a missing or unknown subcommand with the usage (2).
struct tKwSubcommand {
    const char *name;
    int (*run)(int argc, char **argv);
};
int kwRunSubcommand(const char *command, const tKwSubcommand *subcommands, size_t count,
                    void (*usage)(FILE *out), int argc, char **argv);

// An integer in lo..hi, the whole text; base 10 decimal, 0 also 0x hex.
bool kwParseInt(const char *text, int64_t lo, int64_t hi, int base, int64_t *out);
// The same without a sign: a leading '-' is refused.
bool kwParseUnsigned(const char *text, uint64_t lo, uint64_t hi, int base, uint64_t *out);

// The kinds of option.
tKwOption kwFlag(const char *name, bool *target);
tKwOption kwText(const char *name, const char **target);
tKwOption kwText(const char *name, std::string *target);
// A value or a flag read by the command's own function.
tKwOption kwCustom(const char *name, bool takesValue, void *target,
                   bool (*take)(const tKwOption *option, const char *value));

template <class T>
bool kwTakeInt(const tKwOption *o, const char *value) {
    if constexpr (std::is_signed_v<T>) {
        int64_t v;
        if (!kwParseInt(value, o->lo, int64_t(o->hi), o->base, &v)) return false;
        *static_cast<T *>(o->target) = T(v);
    } else {
        uint64_t v;
        if (!kwParseUnsigned(value, uint64_t(o->lo), o->hi, o->base, &v)) return false;
        *static_cast<T *>(o->target) = T(v);
    }
    return true;
}

// An integer stored in *target; unsigned targets take no sign.
template <class T>
tKwOption kwInt(const char *name, T *target, int64_t lo, uint64_t hi, int base = 0) {
    tKwOption o = kwCustom(name, true, target, kwTakeInt<T>);
    o.lo = lo;
    o.hi = hi;
    o.base = base;
    return o;
}

// The option with its own messages.
tKwOption kwMessages(tKwOption option, const char *missing, const char *bad);
