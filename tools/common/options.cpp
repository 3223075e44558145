// The option parser shared by the kwint commands.
#include "tools/common/options.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tools/kwint_cli.h"

namespace {

// The value is ignored: takeOption refuses `--flag=x` before calling this. The cast relies on
// kwFlag having paired this function with a bool target.
bool takeFlag(const tKwOption *o, const char *) {
    *static_cast<bool *>(o->target) = true;
    return true;
}

// Keeps a pointer into the argv word, not a copy, so the text lives as long as argv does.
bool takeText(const tKwOption *o, const char *value) {
    *static_cast<const char **>(o->target) = value;
    return true;
}

bool takeString(const tKwOption *o, const char *value) {
    *static_cast<std::string *>(o->target) = value;
    return true;
}

// The message with its fields filled in, on stderr, one line per line.
void say(const char *message, const tKwCommandLine &line, const tKwOption *option, const char *arg,
         const char *value) {
    std::string out;
    for (const char *p = message; *p; p++) {
        // A brace with no closing partner is copied as plain text.
        const char *close = *p == '{' ? strchr(p, '}') : nullptr;
        if (!close) {
            out += *p;
            continue;
        }
        std::string field(p + 1, close);
        char number[32];
        if (field == "cmd") {
            out += line.command;
        } else if (field == "name" && option) {
            out += option->name;
        } else if (field == "value" && value) {
            out += value;
        } else if (field == "arg" && arg) {
            out += arg;
        } else if (field == "lo" && option) {
            snprintf(number, sizeof number, "%" PRId64, option->lo);
            out += number;
        } else if (field == "hi" && option) {
            snprintf(number, sizeof number, "%" PRIu64, option->hi);
            out += number;
        } else {
            // An unknown field, or one whose source is null in this call, stays in the message
            // with its braces.
            out.append(p, close + 1);
        }
        // The loop's p++ then steps over the closing brace. Inserted text is not scanned again, so
        // a value of "{cmd}" prints as it was typed.
        p = close;
    }
    fprintf(stderr, "%s\n", out.c_str());
}

// Names must match in full, and the first of two equal names wins. The result points into
// line.options.
const tKwOption *find(const tKwCommandLine &line, const std::string &name) {
    for (const tKwOption &o : line.options)
        if (name == o.name) return &o;
    return nullptr;
}

// One option word at argv[*i] (its value may follow); false after a message.
bool takeOption(const tKwCommandLine &line, int argc, char **argv, int *i) {
    const char *arg = argv[*i];
    // Only words starting with "--" are split, and at their first '='. "--name=a=b" gives the name
    // "--name" and the value "a=b"; "-o=x" is looked up whole.
    const char *equals = strncmp(arg, "--", 2) ? nullptr : strchr(arg, '=');
    const tKwOption *o = find(line, equals ? std::string(arg, equals) : std::string(arg));
    // A flag given a value is reported with the unknown-option message too.
    if (!o || (equals && !o->takesValue)) {
        say(line.unknownOption, line, o, arg, nullptr);
        if (line.usageAfterUnknown) line.usage(stderr);
        return false;
    }
    const char *value = nullptr;
    if (equals) {
        // "--name=" gives an empty value, not a missing one. The text options accept it; the
        // integer parsers refuse it.
        value = equals + 1;
    } else if (o->takesValue) {
        if (*i + 1 >= argc) {
            say(o->missing ? o->missing : line.missingValue, line, o, arg, nullptr);
            if (line.usageAfterBad) line.usage(stderr);
            return false;
        }
        // The next word is taken whatever it looks like, so in "--name --help" the value is
        // "--help". Advancing *i keeps the caller's loop from reading that word again.
        value = argv[++*i];
    }
    if (!o->take(o, value)) {
        say(o->bad ? o->bad : line.badValue, line, o, arg, value);
        if (line.usageAfterBad) line.usage(stderr);
        return false;
    }
    return true;
}

}  // namespace

// Handles the words from left to right, storing option values as it goes, so targets set before a
// failing word stay changed. *status is preset to the usage error, which covers the failure
// returns below; after true it still holds that value and means nothing.
bool kwParseOptions(const tKwCommandLine &line, int argc, char **argv, int *status) {
    *status = KWINT_EXIT_USAGE;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            line.usage(stdout);
            *status = KWINT_EXIT_OK;
            return false;
        }
        // A lone "-" fails the second test and falls through to the positional words.
        if (arg[0] == '-' && arg[1]) {
            if (!takeOption(line, argc, argv, &i)) return false;
            continue;
        }
        // The check comes before the push: with a maximum of 2, the third word is refused.
        if (line.positional && line.maxPositional && line.positional->size() >= line.maxPositional) {
            say(line.tooMany, line, nullptr, arg, nullptr);
            return false;
        }
        if (line.positional) line.positional->push_back(arg);
    }
    return true;
}

bool kwParseInt(const char *text, int64_t lo, int64_t hi, int base, int64_t *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = strtoll(text, &end, base);
    // Text without digits, trailing characters as in "12k", overflow and values outside the range
    // are refused, and *out is left as it was.
    if (end == text || *end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool kwParseUnsigned(const char *text, uint64_t lo, uint64_t hi, int base, uint64_t *out) {
    // strtoull would accept "-1" and wrap it to 18446744073709551615, so the sign is refused
    // first.
    if (!text || !*text || *text == '-') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, base);
    if (end == text || *end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The other option makers build on this one. Fields not set here keep their defaults: null
// messages, for which takeOption uses the command line's.
tKwOption kwCustom(const char *name, bool takesValue, void *target,
                   bool (*take)(const tKwOption *option, const char *value)) {
    tKwOption o;
    o.name = name;
    o.takesValue = takesValue;
    o.target = target;
    o.take = take;
    return o;
}

// These makers pair the target's type with the function that casts it back from void *, so the two
// must change together.
tKwOption kwFlag(const char *name, bool *target) { return kwCustom(name, false, target, takeFlag); }
tKwOption kwText(const char *name, const char **target) { return kwCustom(name, true, target, takeText); }
tKwOption kwText(const char *name, std::string *target) { return kwCustom(name, true, target, takeString); }

tKwOption kwMessages(tKwOption option, const char *missing, const char *bad) {
    option.missing = missing;
    option.bad = bad;
    return option;
}

bool kwParseInOut(const char *command, void (*usage)(FILE *out), int argc, char **argv,
                  std::vector<tKwOption> options, std::string *in, std::string *out, int *status) {
    std::vector<const char *> files;
    tKwCommandLine line;
    line.command = command;
    line.usage = usage;
    line.options = std::move(options);
    line.positional = &files;
    line.maxPositional = 2;
    line.tooMany = "kwint {cmd}: one input and one output file";
    if (!kwParseOptions(line, argc, argv, status)) return false;
    // A third file was already refused by maxPositional, so this catches none or one. *in and *out
    // are written only after it passes.
    if (files.size() != 2) {
        usage(stderr);
        *status = KWINT_EXIT_USAGE;
        return false;
    }
    *in = files[0];
    *out = files[1];
    return true;
}

int kwRunSubcommand(const char *command, const tKwSubcommand *subcommands, size_t count,
                    void (*usage)(FILE *out), int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        usage(stdout);
        return 0;
    }
    // The shift makes the subcommand's name its argv[0], as kwParseOptions expects. For "audio
    // decode a b", argc 4 becomes 3 and argv starts at "decode".
    for (size_t i = 0; i < count; i++)
        if (!strcmp(argv[1], subcommands[i].name)) return subcommands[i].run(argc - 1, argv + 1);
    fprintf(stderr, "kwint %s: unknown subcommand '%s'\n", command, argv[1]);
    usage(stderr);
    return 2;
}
