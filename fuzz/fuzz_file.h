// For fuzz targets that hand their input to the std library as a file: the
// library started once with every print silenced, scratch files in /tmp
// unique to the process and removed at exit, and the write of the input.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "std/General/std.h"

namespace fuzzfile {

inline int quiet(const char *, ...) { return 0; }

// Starts the std library the first time; later calls do nothing.
inline void startQuiet() {
    static tHostServices hs;
    static bool started = false;
    if (started) return;
    stdInitServices(&hs);
    hs.statusPrint = hs.messagePrint = hs.warningPrint = hs.errorPrint = quiet;
    stdStartup(&hs);
    started = true;
}

// The scratch paths handed out so far (kept to the very end of the run).
inline std::vector<std::string> &tempPaths() {
    static std::vector<std::string> *paths = [] {
        auto *v = new std::vector<std::string>();
        atexit([] {
            for (const std::string &p : tempPaths()) remove(p.c_str());
        });
        return v;
    }();
    return *paths;
}

// "/tmp/<stem>_<process id><suffix>", removed at exit.
inline std::string tempPath(const std::string &stem, const std::string &suffix) {
    std::string path = "/tmp/" + stem + "_" + std::to_string(getpid()) + suffix;
    tempPaths().push_back(path);
    return path;
}

inline bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace fuzzfile
