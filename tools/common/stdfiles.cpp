// The std library's file services under the kwint commands.
#include "tools/common/stdfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"
#include "player/hostserv.h"
#include "tools/common/files.h"
#include "tools/common/libraries.h"

namespace {

bool started = false;
tHostServices toolServices;

int quietStatus(const char *, ...) { return 0; }

bool takeBundle(const tKwOption *o, const char *value) {
    static_cast<std::vector<const char *> *>(o->target)->push_back(value);
    return true;
}

// Why `path` could not be opened: the system's reason for a loose file, or
// the bundle layer's when a loaded bundle holds the name.
std::string openProblem(const char *path) {
    const int problem = kwReadableFileProblem(path);
    return problem ? kwReason(problem) : "cannot be opened";
}

}  // namespace

const char *const kwBundleUsage =
    "  --bundle FILE  load an LB83 bundle first (repeatable); its members are then\n"
    "                 opened by their names, before loose files of the same name\n";

void kwStdStart() {
    if (started) return;
    HostServicesInitialize(&toolServices);
    stdInitServices(&toolServices);
    kwToolHostServices(&toolServices);
    // The library's own progress ("System initialized.", the memory
    // manager's) is not the command's to tell, even with --verbose.
    toolServices.statusPrint = quietStatus;
    started = stdStartup(&toolServices) != 0;
}

void kwStdServices(tHostServices *hs) {
    stdInitServices(hs);
    kwStdStart();
}

tKwOption kwBundleOption(std::vector<const char *> *bundles) {
    return kwCustom("--bundle", true, bundles, takeBundle);
}

int kwLoadBundles(const char *command, const std::vector<const char *> &bundles) {
    if (bundles.empty()) return 0;
    kwStdStart();
    for (const char *path : bundles) {
        if (std_LoadBundle(path)) continue;
        const int problem = kwReadableFileProblem(path);
        fprintf(stderr, "kwint %s: %s: %s\n", command, path,
                problem ? kwReason(problem).c_str() : Lb83File_last_reason());
        return 2;
    }
    return 0;
}

bool kwStdReadFile(const char *path, bool decoded, std::vector<uint8_t> *out, std::string *error,
                   uint64_t limit) {
    kwStdStart();
    out->clear();
    // A loose directory opens for reading on this system; say what it is.
    FILE *raw = decoded ? nullptr : bundFopen(path, "rb");
    tHostFile file = decoded ? stdFileOpen(path, "rb") : raw;
    if (!file) {
        *error = openProblem(path);
        return false;
    }
    const int kind = decoded ? stdFile_Kind(file) : (Lb83File_IsMemberHandle(raw) ? STDFILE_MEMBER : STDFILE_PLAIN);
    if (kind == STDFILE_PLAIN && kwReadableFileProblem(path) == EISDIR) {
        decoded ? stdFileClose(file) : bundFclose(raw);
        *error = kwReason(EISDIR);
        return false;
    }
    uint8_t buf[1 << 16];
    bool ok = true;
    for (;;) {
        const int n = decoded ? stdFileRead(file, buf, int(sizeof buf)) : int(bundFread(buf, 1, sizeof buf, raw));
        if (n <= 0) break;
        if (out->size() + size_t(n) > limit) {
            *error = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    if (ok && kind == STDFILE_PLAIN && ferror(static_cast<FILE *>(file))) {
        *error = "read error";
        ok = false;
    }
    if (ok && kind == STDFILE_MCMP && !stdFeof(file)) {
        *error = "damaged MCMP file: it reads short";
        ok = false;
    }
    decoded ? stdFileClose(file) : bundFclose(raw);
    return ok;
}

int kwMovieOpenStd(tKwMovieReader *r, const char *path, uint64_t offset, std::vector<uint8_t> *hold) {
    kwStdStart();
    tHostFile file = stdFileOpen(path, "rb");
    const int kind = file ? stdFile_Kind(file) : STDFILE_PLAIN;
    if (file) stdFileClose(file);
    if (kind == STDFILE_PLAIN) return kwMovieOpenFile(r, path, offset);
    // A member or an MCMP file: what the movie core will read, in memory. A
    // damaged MCMP file reads short, and the reader finds the movie cut there.
    hold->clear();
    file = stdFileOpen(path, "rb");
    if (file) {
        uint8_t buf[1 << 16];
        int n;
        while ((n = stdFileRead(file, buf, int(sizeof buf))) > 0) hold->insert(hold->end(), buf, buf + n);
        stdFileClose(file);
    }
    return kwMovieOpenMemory(r, hold->data(), hold->size(), offset);
}
