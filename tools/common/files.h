// File errors in the tools' own words: every message names the file and the
// reason, and a directory where a file was wanted says so (opening one for
// reading succeeds on Linux, and the later read only fails).
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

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
