// Runs the kwint command from an end-to-end test and collects what it printed;
// the files such a test reads and writes.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> readAll(const std::string &path) {
    std::vector<uint8_t> b;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        fclose(f);
    }
    return b;
}

inline void writeAll(const std::string &path, const std::vector<uint8_t> &b) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// A test whose scratch files, named through path(), are removed when it ends.
class TempFilesTest : public ::testing::Test {
  protected:
    std::vector<std::string> paths;
    std::string path(const std::string &name) {
        paths.push_back(tempPath(name));
        return paths.back();
    }
    void TearDown() override {
        for (const auto &p : paths) remove(p.c_str());
    }
};

}  // namespace kwtest
