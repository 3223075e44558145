// The browser build's tools/common/stdfiles: the std library is not built
// for the browser (its records are laid out for 64 bits), so the commands
// there read plain files only. The host record keeps its defaults, movies
// open as kwMovieOpenFile opens them, and --bundle is refused with a message.
#include "tools/common/stdfiles.h"

#include <cerrno>
#include <cstdio>

#include "tools/common/files.h"

namespace {

bool takeBundle(const tKwOption *o, const char *value) {
    static_cast<std::vector<const char *> *>(o->target)->push_back(value);
    return true;
}

}  // namespace

const char *const kwBundleUsage =
    "  --bundle FILE  load an LB83 bundle first (not in the browser build)\n";

void kwStdStart() {}

void kwStdServices(tHostServices *) {}

tKwOption kwBundleOption(std::vector<const char *> *bundles) {
    return kwCustom("--bundle", true, bundles, takeBundle);
}

int kwLoadBundles(const char *command, const std::vector<const char *> &bundles) {
    if (bundles.empty()) return 0;
    fprintf(stderr, "kwint %s: %s: bundles are not read in the browser build\n", command, bundles[0]);
    return 2;
}

bool kwStdReadFile(const char *path, bool, std::vector<uint8_t> *out, std::string *error, uint64_t limit) {
    out->clear();
    if (const int problem = kwReadableFileProblem(path)) {
        *error = kwReason(problem);
        return false;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        *error = kwReason(errno);
        return false;
    }
    uint8_t buf[1 << 16];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > limit) {
            *error = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    if (ok && ferror(f)) {
        *error = "read error";
        ok = false;
    }
    fclose(f);
    return ok;
}

int kwMovieOpenStd(tKwMovieReader *r, const char *path, uint64_t offset, std::vector<uint8_t> *) {
    return kwMovieOpenFile(r, path, offset);
}
