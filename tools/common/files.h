// File errors in the tools' own words: every message names the file and the
// reason, and a directory where a file was wanted says so (opening one for
// reading succeeds on Linux, and the later read only fails).
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The reason for errno value `err` (0, when a library failed without one).
inline std::string kwReason(int err) {
    if (err == 0) return "unknown error";
    return err == EISDIR ? "is a directory" : strerror(err);
}

// 0 when `path` names something that can be read as a file, else the errno
// value that says why not (EISDIR for a directory).
inline int kwReadableFileProblem(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return errno ? errno : ENOENT;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return 0;
}

// The whole file at `path` in *out; false with the reason in *error when it
// cannot be read, or with `tooLarge` when it holds more than `limit` bytes.
inline bool kwReadFile(const std::string &path, std::vector<uint8_t> *out, std::string *error,
                       uint64_t limit = UINT64_MAX, const char *tooLarge = "") {
    if (const int problem = kwReadableFileProblem(path.c_str())) {
        *error = kwReason(problem);
        return false;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = kwReason(errno);
        return false;
    }
    out->clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > limit) {
            fclose(f);
            *error = tooLarge;
            return false;
        }
        out->insert(out->end(), buf, buf + n);
    }
    const bool bad = ferror(f);
    fclose(f);
    if (bad) *error = "read error";
    return !bad;
}
