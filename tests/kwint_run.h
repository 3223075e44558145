// Runs the kwint command from an end-to-end test and collects what it printed.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kwtest {

// A scratch path unique to this test process.
inline std::string tempPath(const std::string &name) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/kwtest_" + std::to_string(getpid()) + "_" + name;
}

struct KwRun {
    int status = -1;  // exit status; 1000 + signal when killed
    std::string out;
    std::string err;
};

// `args` is passed to the shell after the kwint binary (found through
// KWINT_BINARY_DIR, set by CTest); a run longer than two minutes is stopped.
inline KwRun runKwint(const std::string &args) {
    const char *bin = getenv("KWINT_BINARY_DIR");
    std::string errPath = tempPath("stderr.txt");
    std::string cmd = "timeout 120 " + std::string(bin ? bin : ".") + "/kwint " + args + " 2>" + errPath;
    KwRun r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    if (FILE *e = fopen(errPath.c_str(), "rb")) {
        while ((n = fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
        fclose(e);
    }
    remove(errPath.c_str());
    return r;
}

}  // namespace kwtest
