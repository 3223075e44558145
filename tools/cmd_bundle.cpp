// kwint bundle: LB83 bundles as the std library reads them. `list` shows the
// directory in the file's own order, `extract` writes members out as files
// (read through the library's member handles, never under a name that would
// leave the target directory), `make` writes a bundle the library loads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "tools/common/files.h"
#include "tools/common/movie_writer.h"
#include "tools/common/options.h"
#include "tools/kwint_cli.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A bundle's offsets and lengths are 32-bit: the whole file stays below 4 GiB.
constexpr uint64_t kMaxBundle = 0xFFFFFFFFu;

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint bundle list BUNDLE\n"
            "       kwint bundle extract BUNDLE [-C DIR] [MEMBER...]\n"
            "       kwint bundle make -o BUNDLE FILE...\n"
            "\n"
            "LB83 bundles: one file holding many members with 8.3 names, which the std\n"
            "library finds by name (without regard to case) before loose files.\n"
            "\n"
            "  list      every member with its offset and length, in the directory's order\n"
            "  extract   writes the members (all, or those named; names without regard to\n"
            "            case) as files into DIR (default: the current directory, made when\n"
            "            missing). A member whose name would leave DIR (empty, \".\", \"..\",\n"
            "            a '/', '\\' or ':', or a control character) is refused and never\n"
            "            written; so is a member that lies outside the file, and a later\n"
            "            member of a name already written (the library opens the first)\n"
            "  make      a bundle of the FILEs, each under its own file name, which must fit\n"
            "            the 8.3 form: 1 to 8 characters, then optionally '.' and 1 to 3\n"
            "            (printable ASCII without '\\' and ':'); names are never cut, and two\n"
            "            names that differ only in case are refused\n"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read or written, a damaged bundle\n"
            "or a member refused, 2 a usage error.\n");
}

// Prints one message line to stderr and returns the failure status, so a caller can write `return
// fail(...)`. Loops that go on to the next member or file ignore the value and keep their own flag
// instead.
int fail(const char *cmd, const std::string &path, const std::string &message) {
    fprintf(stderr, "kwint bundle %s: %s: %s\n", cmd, path.c_str(), message.c_str());
    return KWINT_EXIT_FAILED;
}

// A member name as people can read it: non-printable bytes as \xNN, an
// empty name as "" (or nothing, in quotes).
std::string shown(const char *name, bool quoted = false) {
    // Without quotes an empty name would leave a blank column in `list`, so it becomes a visible
    // pair of double quotes. A quoted call needs no such case, since its own quote marks show the
    // emptiness.
    if (!*name && !quoted) return "\"\"";
    std::string s = quoted ? "'" : "";
    for (const char *p = name; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The byte is held unsigned, so values from 0x80 up are caught by the upper bound instead
        // of turning negative. The byte 0x07 comes out as the four characters \x07.
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else {
            s += char(c);
        }
    }
    return quoted ? s + "'" : s;
}

// While one lives, the std library is started on its own services, with
// its messages silenced: the commands say what went wrong in their own words
// (Lb83File_last_reason).
class QuietStd {
public:
    // The order matters: stdInitServices fills the table, the four print services are then
    // replaced, and only after that is the library started with it, so startup itself is silent
    // too.
    QuietStd() {
        stdInitServices(&hs);
        hs.statusPrint = hs.messagePrint = hs.warningPrint = hs.errorPrint = quiet;
        started = stdStartup(&hs) != 0;
    }
    ~QuietStd() {
        // Only a startup that succeeded is paired with a shutdown.
        if (started) stdShutdown();
    }
    // A copy would shut the library down a second time when it was destroyed, so copying is ruled
    // out.
    QuietStd(const QuietStd &) = delete;
    QuietStd &operator=(const QuietStd &) = delete;

private:
    // Static because the service table takes plain function pointers, which have no object to go
    // with them.
    static int quiet(const char *, ...) { return 1; }
    // The table is a member, not a local of the constructor, so the address given to stdStartup
    // stays valid until the destructor has run.
    tHostServices hs{};
    bool started = false;
};

// The directory in the file's order; false after a message.
bool readDirectory(const char *cmd, const char *path, std::vector<tLb83RawEntry> *entries) {
    QuietStd quiet;
    // The lambda captures nothing, so it converts to a plain callback; the vector travels through
    // the context pointer instead. Each entry is copied, so the list outlives the call and the
    // library session around it.
    const long n = Lb83File_ReadDirectory(
        path, [](const tLb83RawEntry *e, void *ctx) { static_cast<std::vector<tLb83RawEntry> *>(ctx)->push_back(*e); },
        entries);
    if (n < 0) {
        // A negative count may mean that the file cannot be read at all or that its content is
        // bad. A nonzero problem from the file check is reported first; otherwise the library's
        // own reason is used, fetched while `quiet` still keeps the library started.
        const int problem = kwReadableFileProblem(path);
        fail(cmd, path, problem ? kwReason(problem) : Lb83File_last_reason());
        return false;
    }
    return true;
}

// ---- list -------------------------------------------------------------------

int runList(int argc, char **argv) {
    std::vector<const char *> files;
    tKwCommandLine line;
    line.command = "bundle list";
    line.usage = usage;
    line.positional = &files;
    line.maxPositional = 1;
    line.tooMany = "kwint {cmd}: one bundle at a time";
    int status;
    // When parsing returns false, the exit code is already in `status` and the command ends with
    // it.
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (files.size() != 1) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    std::vector<tLb83RawEntry> entries;
    if (!readDirectory("list", files[0], &entries)) return KWINT_EXIT_FAILED;
    printf("%10s %10s  %s\n", "offset", "length", "name");
    uint64_t bytes = 0;
    size_t outside = 0;
    for (const tLb83RawEntry &e : entries) {
        printf("%10" PRIu32 " %10" PRIu32 "  %s%s\n", e.offset, e.length, shown(e.name).c_str(),
               e.inFile ? "" : "  (outside the file)");
        // The sum is 64-bit because the lengths are 32-bit: two members that each claim 3 GiB
        // would already overflow a 32-bit total. Members outside the file are counted with the
        // length the directory gives.
        bytes += e.length;
        outside += e.inFile ? 0 : 1;
    }
    printf("%zu member%s, %" PRIu64 " bytes\n", entries.size(), entries.size() == 1 ? "" : "s", bytes);
    // The whole table is printed first, so a damaged bundle can still be inspected, but the exit
    // status reports the failure.
    if (outside)
        return fail("list", files[0],
                    std::to_string(outside) + " member" + (outside == 1 ? " lies" : "s lie") +
                        " outside the file; the library refuses " + (outside == 1 ? "it" : "them"));
    return KWINT_EXIT_OK;
}

// ---- extract ------------------------------------------------------------------

// Why a member name may not become a file in the target directory, or null.
const char *unsafeName(const char *name) {
    // The tests run on the raw name bytes from the directory, before anything is opened. Null
    // means accepted; otherwise the text is the part in brackets of runExtract's message.
    if (!*name) return "it is empty";
    if (!strcmp(name, ".") || !strcmp(name, "..")) return "it names a directory";
    for (const char *p = name; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\') return "it holds a path separator";
        if (c == ':') return "it holds a drive prefix";
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    }
    return nullptr;
}

// Copies one member, read through a member handle, into a new file `name`
// of the directory `dirFd`; false with the reason.
bool extractMember(const tLb83RawEntry &e, int dirFd, std::string *error) {
    // The library looks members up by name and may also find a loose file. The handle test turns
    // away anything that did not come from a bundle, so a file on disk is never copied in a
    // member's place.
    FILE *member = bundFopen(e.name, "rb");
    if (!member || !Lb83File_IsMemberHandle(member)) {
        if (member) bundFclose(member);
        *error = "the library does not open it";
        return false;
    }
    // The name is resolved relative to the directory handle, and runExtract has already refused
    // names with separators, so the file lands directly in the target. An existing file is
    // truncated and rewritten; an existing symbolic link makes the open fail instead of being
    // followed.
    const int fd = openat(dirFd, e.name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write it: " + kwReason(errno);
        bundFclose(member);
        return false;
    }
    uint8_t buf[1 << 16];
    uint64_t total = 0;
    int err = 0;
    // Each block is written completely before the next is read. A write may take fewer bytes than
    // asked: if 40000 of 65536 go out, `done` becomes 40000 and the next write sends the remaining
    // 25536. An error in `err` ends both loops.
    for (size_t n; !err && (n = bundFread(buf, 1, sizeof buf, member)) > 0;) {
        total += n;
        for (size_t done = 0; !err && done < n;) {
            const ssize_t w = write(fd, buf + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            // A write that returns zero sets no errno, so it is turned into EIO; otherwise the
            // loop could repeat forever without progress.
            if (w <= 0) err = w < 0 ? errno : EIO;
            else done += size_t(w);
        }
    }
    bundFclose(member);
    // Some write errors surface only at close, so its result counts as well, but it does not
    // replace an earlier error.
    if (close(fd) != 0 && !err) err = errno;
    // A read that stops early ends the loop just like the end of the member, so the byte count is
    // what tells them apart. The incomplete file is removed again, as it is after a write error.
    if (!err && total != e.length) {
        *error = "only " + std::to_string(total) + " of its " + std::to_string(e.length) + " bytes could be read";
        unlinkat(dirFd, e.name, 0);
        return false;
    }
    if (err) {
        *error = "cannot write it: " + kwReason(err);
        unlinkat(dirFd, e.name, 0);
        return false;
    }
    return true;
}

int runExtract(int argc, char **argv) {
    std::vector<const char *> words;
    std::string dir = ".";
    tKwCommandLine line;
    line.command = "bundle extract";
    line.usage = usage;
    line.options = {kwText("-C", &dir)};
    line.positional = &words;
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (words.empty() || dir.empty()) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    const char *path = words[0];
    std::vector<tLb83RawEntry> entries;
    if (!readDirectory("extract", path, &entries)) return KWINT_EXIT_FAILED;

    // What to write, in the directory's order.
    bool failed = false;
    // With the bundle path as the only word, every flag starts true. With member names after it,
    // all start false and the loop below sets those that match.
    std::vector<bool> wanted(entries.size(), words.size() == 1);
    for (size_t w = 1; w < words.size(); w++) {
        bool found = false;
        for (size_t i = 0; i < entries.size(); i++)
            if (!CompareFileNames(words[w], entries[i].name)) {
                wanted[i] = true;
                found = true;
            }
        if (!found) {
            fail("extract", path, std::string("no member named '") + words[w] + "'");
            // An unknown name makes the command fail in the end, but the members that were found
            // are still extracted.
            failed = true;
        }
    }

    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        // Only a missing directory is created, and only its last level: for `a/b`, `a` must exist.
        // errno belongs to whichever of the two calls failed.
        if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0)
            return fail("extract", dir, "cannot make the directory: " + kwReason(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return fail("extract", dir, "not a directory");
    }
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail("extract", dir, "cannot open the directory: " + kwReason(errno));

    // readDirectory's own library session has ended by now, so this one does not overlap it. It
    // has to stay alive through the loop, because extractMember opens members by name from the
    // bundle loaded here.
    QuietStd quiet;
    tLb83Bundle *bundle = std_LoadBundle(path);
    if (!bundle) {
        close(dirFd);
        return fail("extract", path, Lb83File_last_reason());
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (!wanted[i]) continue;
        const tLb83RawEntry &e = entries[i];
        const std::string name = shown(e.name);
        std::string why;
        if (const char *unsafe = unsafeName(e.name)) {
            why = std::string("its name would leave ") + dir + " (" + unsafe + ")";
        } else if (!e.inFile) {
            why = "it lies outside the file";
        } else {
            // Opening goes by name, so a second `A.TXT` or `a.txt` would yield the first one's
            // data under the later entry. Each entry is compared with all before it, whether or
            // not those were written.
            for (size_t j = 0; j < i && why.empty(); j++)
                if (!CompareFileNames(e.name, entries[j].name))
                    why = "an earlier member has the same name (the library opens that one)";
        }
        if (why.empty() && !extractMember(e, dirFd, &why) && why.empty()) why = "not written";
        if (!why.empty()) {
            fail("extract", path, "member " + shown(e.name, true) + " not written: " + why);
            failed = true;
            continue;
        }
        printf("%s%s%s  %" PRIu32 " bytes\n", dir.c_str(), dir.back() == '/' ? "" : "/", name.c_str(), e.length);
    }
    // The bundle is unloaded explicitly because `quiet` shuts the library down only on return.
    std_UnloadBundle(bundle);
    close(dirFd);
    return failed ? KWINT_EXIT_FAILED : KWINT_EXIT_OK;
}

// ---- make -------------------------------------------------------------------

// Why a file name does not fit the directory's 8.3 form, or "" when it does;
// `base` and `ext` get its two parts.
std::string nameProblem(const std::string &name, std::string *base, std::string *ext) {
    // The split is at the first dot, so `A.B.C` gives base `A` and extension `B.C`, and the dot
    // left in the extension is how a second one is detected.
    const size_t dot = name.find('.');
    *base = name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (name.empty()) return "no file name";
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '\\' || c == ':') {
            char text[64];
            snprintf(text, sizeof text, "it holds the character 0x%02X, which a bundle name may not", c);
            return text;
        }
    if (dot != std::string::npos && ext->find('.') != std::string::npos) return "it has more than one '.'";
    if (base->empty()) return "its name before the '.' is empty";
    // runMake copies both parts into fixed fields without further checks, so these length limits
    // also keep its memcpy calls inside the directory entry.
    if (base->size() > 8) return "its name before the '.' is longer than 8 characters";
    if (dot != std::string::npos && ext->empty()) return "it ends with '.' (an empty extension)";
    if (ext->size() > 3) return "its extension is longer than 3 characters";
    return "";
}

int runMake(int argc, char **argv) {
    std::vector<const char *> files;
    std::string outPath;
    tKwCommandLine line;
    line.command = "bundle make";
    line.usage = usage;
    line.options = {kwText("-o", &outPath)};
    line.positional = &files;
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (files.empty() || outPath.empty() || outPath == "-") {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }

    // Every name is checked before anything is read.
    struct Member {
        std::string path, name, base, ext;
    };
    std::vector<Member> members;
    bool bad = false;
    for (const char *file : files) {
        Member m{file, file, "", ""};
        const size_t slash = m.path.rfind('/');
        // `dir/A.TXT` is stored as `A.TXT`. A path that ends in a slash leaves an empty name,
        // which nameProblem refuses.
        if (slash != std::string::npos) m.name = m.path.substr(slash + 1);
        const std::string problem = nameProblem(m.name, &m.base, &m.ext);
        if (!problem.empty()) {
            fail("make", m.path,
                 "the name " + shown(m.name.c_str(), true) + " does not fit a bundle's 8.3 form: " + problem +
                     " (rename the file; names are never cut)");
            // Checking goes on after a bad name, so one run reports all of them; nothing is read
            // or written once `bad` is set.
            bad = true;
            continue;
        }
        for (const Member &other : members)
            if (!CompareFileNames(other.name.c_str(), m.name.c_str())) {
                fail("make", m.path,
                     "its name '" + m.name + "' is that of " + other.path +
                         " (a bundle finds names without regard to case)");
                bad = true;
            }
        members.push_back(m);
    }
    if (bad) return KWINT_EXIT_FAILED;
    if (members.size() > (kMaxBundle - Lb83File_kHeaderSize) / Lb83File_kRawEntrySize)
        return fail("make", outPath, "too many files for one bundle");

    // Header, the members one after another, then the directory.
    Bytes image(Lb83File_kHeaderSize, 0);
    // The zero fill supplies the padding: `README.TXT` puts README in bytes 0 to 5 and TXT in
    // bytes 8 to 10, and bytes 6, 7 and 11 stay zero.
    Bytes directory(members.size() * Lb83File_kRawEntrySize, 0);
    for (size_t i = 0; i < members.size(); i++) {
        const Member &m = members[i];
        Bytes data;
        std::string error;
        if (!kwReadFile(m.path, &data, &error, kMaxBundle, "larger than a bundle can hold (4 GiB)"))
            return fail("make", m.path, error);
        // The directory's full size is counted from the first file on, though it is appended last.
        // Keeping the sum within kMaxBundle also makes the 32-bit casts below lossless.
        if (image.size() + data.size() + directory.size() > kMaxBundle)
            return fail("make", outPath, "the files together are larger than a bundle can hold (4 GiB)");
        uint8_t *e = directory.data() + i * Lb83File_kRawEntrySize;
        memcpy(e, m.base.data(), m.base.size());
        memcpy(e + 8, m.ext.data(), m.ext.size());
        // The current image size is this member's offset, so it must be stored before the data is
        // appended. The first member starts right after the header.
        wrBE32(e + 12, uint32_t(image.size()));
        wrBE32(e + 16, uint32_t(data.size()));
        image.insert(image.end(), data.begin(), data.end());
    }
    memcpy(image.data(), "LB83", 4);
    // At this point the image ends after the last member, so its size is the directory's offset;
    // it has to be taken before the directory is appended.
    wrBE32(image.data() + 4, uint32_t(image.size()));
    wrBE32(image.data() + 8, uint32_t(members.size()));
    image.insert(image.end(), directory.begin(), directory.end());
    std::string error;
    if (!kwReplaceFile(outPath.c_str(), image, false, &error)) {
        fprintf(stderr, "kwint bundle make: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    printf("%s: %zu member%s, %zu bytes\n", outPath.c_str(), members.size(), members.size() == 1 ? "" : "s",
           image.size());
    return KWINT_EXIT_OK;
}

int run(int argc, char **argv) {
    static const tKwSubcommand subcommands[] = {{"list", runList}, {"extract", runExtract}, {"make", runMake}};
    return kwRunSubcommand("bundle", subcommands, sizeof subcommands / sizeof subcommands[0], usage, argc, argv);
}

// A static object built from the command's name, its help text and `run`; nothing else here refers
// to `run`.
KwintCommand reg("bundle", "LB83 bundles: list, extract and make", run);

}  // namespace
