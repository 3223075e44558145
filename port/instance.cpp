// One instance per user: a flock'ed lock file and a datagram socket in a
// private directory (see instance.h).
#include "port/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr size_t kMaxName = 64;
// A later start retries its request this often while the first instance
// has its lock but not yet its socket (or left a dead socket behind).
constexpr int kSendTries = 40;
constexpr long kSendPauseNs = 25L * 1000 * 1000;
// Datagrams taken per poll, so a flood cannot hold up the message pump.
constexpr int kMaxPerPoll = 32;

struct Claim {
    pid_t pid = 0;  // the process that made it; 0: none
    int dirFd = -1;
    int lockFd = -1;
    int sockFd = -1;
    std::string dir;
    std::string lockName;
    std::string sockName;
};

std::mutex claimLock;
Claim claim;
std::string lastError;
bool atExitSet = false;

void closeFd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Forgets a claim without touching its files (a child of the claiming
// process shares the lock and must not remove what its parent owns).
void forget(Claim *c) {
    closeFd(&c->sockFd);
    closeFd(&c->lockFd);
    closeFd(&c->dirFd);
    *c = Claim{};
}

std::string cleanName(const char *name) {
    std::string out;
    for (const char *p = name ? name : ""; *p && out.size() < kMaxName; p++) {
        unsigned char ch = static_cast<unsigned char>(*p);
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '.' || ch == '-' || ch == '_';
        out += keep ? char(ch) : '_';
    }
    if (out.empty() || out[0] == '.') out.insert(0, "instance");
    return out;
}

bool privateStat(const struct stat &st, const char *path, std::string *why) {
    char text[512];
    if (!S_ISDIR(st.st_mode)) {
        snprintf(text, sizeof text, "%s is not a directory", path);
    } else if (st.st_uid != geteuid()) {
        snprintf(text, sizeof text, "%s belongs to another user", path);
    } else if (st.st_mode & 077) {
        snprintf(text, sizeof text, "%s is open to other users", path);
    } else {
        return true;
    }
    *why = text;
    return false;
}

// Opens `path` as the user's private directory, making it (0700) when
// missing and `make` is set. -1 with the reason in *why otherwise.
int openPrivateDir(const char *path, bool make, std::string *why) {
    if (make && mkdir(path, 0700) != 0 && errno != EEXIST) {
        *why = std::string("cannot make ") + path + ": " + strerror(errno);
        return -1;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        *why = std::string("cannot use ") + path + ": " + strerror(errno);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = std::string(path) + " is a symbolic link";
        return -1;
    }
    if (!privateStat(st, path, why)) return -1;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot open ") + path + ": " + strerror(errno);
        return -1;
    }
    // The directory opened must be the one checked.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        !privateStat(opened, path, why)) {
        if (why->empty()) *why = std::string(path) + " changed while it was checked";
        close(fd);
        return -1;
    }
    return fd;
}

// The default directory, opened; its path goes to *path.
int openDefaultDir(std::string *path, std::string *why) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    std::string runtimeWhy;
    if (runtime && runtime[0] == '/') {
        int fd = openPrivateDir(runtime, false, &runtimeWhy);
        if (fd >= 0) {
            *path = runtime;
            return fd;
        }
    }
    char fallback[64];
    snprintf(fallback, sizeof fallback, "/tmp/vok-%lu", static_cast<unsigned long>(geteuid()));
    int fd = openPrivateDir(fallback, true, why);
    if (fd >= 0) *path = fallback;
    else if (!runtimeWhy.empty()) *why = runtimeWhy + "; " + *why;
    return fd;
}

bool socketAddress(const std::string &dir, const std::string &name, sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string full = dir + "/" + name;
    if (full.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, full.c_str(), full.size() + 1);
    return true;
}

// Takes the lock file's lock: 1 taken, 0 held by another process, -1 error.
// The file is checked to still be the one in the directory once locked, so
// a file that the previous holder removed meanwhile is not trusted.
int takeLock(int dirFd, const std::string &lockName, int *lockFd, std::string *why) {
    for (int attempt = 0; attempt < 5; attempt++) {
        int fd = openat(dirFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            *why = lockName + ": " + strerror(errno);
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            *why = lockName + " is not a file of this user";
            close(fd);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) return 0;
            *why = lockName + ": " + strerror(err);
            return -1;
        }
        struct stat named;
        if (fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            *lockFd = fd;
            return 1;
        }
        close(fd);
    }
    *why = lockName + " keeps changing";
    return -1;
}

// Asks the running instance to come forward. Nothing waits on the other
// side: a full socket queue drops the request.
void sendRaise(const sockaddr_un &addr) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    for (int attempt = 0; attempt < kSendTries; attempt++) {
        ssize_t n = sendto(fd, kPortInstanceRaise, strlen(kPortInstanceRaise), MSG_DONTWAIT | MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
        if (n >= 0 || (errno != ENOENT && errno != ECONNREFUSED)) break;
        struct timespec pause = {0, kSendPauseNs};
        nanosleep(&pause, nullptr);
    }
    close(fd);
}

// Opens the listening socket of a fresh claim; false leaves the claim
// without one (a later start is still refused, only not raised).
bool listenFor(Claim *c, std::string *why) {
    sockaddr_un addr;
    if (!socketAddress(c->dir, c->sockName, &addr)) {
        *why = "socket path too long in " + c->dir;
        return false;
    }
    // What is there now is left from a run that ended without cleaning up:
    // the lock is ours.
    unlinkat(c->dirFd, c->sockName.c_str(), 0);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        *why = c->sockName + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    fchmodat(c->dirFd, c->sockName.c_str(), 0600, 0);
    c->sockFd = fd;
    return true;
}

void releaseAtExit() { portInstance_Release(); }

}  // namespace

int portInstance_Claim(const char *name, const char *dir) {
    std::lock_guard<std::mutex> hold(claimLock);
    if (claim.pid == getpid()) return PORT_INSTANCE_FIRST;
    if (claim.pid != 0) forget(&claim);  // inherited through fork
    lastError.clear();

    Claim c;
    std::string why;
    if (dir) {
        c.dirFd = openPrivateDir(dir, true, &why);
        c.dir = dir;
    } else {
        c.dirFd = openDefaultDir(&c.dir, &why);
    }
    if (c.dirFd < 0) {
        lastError = why;
        return PORT_INSTANCE_UNGUARDED;
    }
    std::string base = cleanName(name);
    c.lockName = base + ".lock";
    c.sockName = base + ".sock";

    int taken = takeLock(c.dirFd, c.lockName, &c.lockFd, &why);
    if (taken == 0) {
        sockaddr_un addr;
        if (socketAddress(c.dir, c.sockName, &addr)) sendRaise(addr);
        forget(&c);
        return PORT_INSTANCE_RUNNING;
    }
    if (taken < 0) {
        lastError = why;
        forget(&c);
        return PORT_INSTANCE_UNGUARDED;
    }
    char pid[32];
    int len = snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(c.lockFd, 0) == 0 && write(c.lockFd, pid, size_t(len)) != len) {
        // The pid in the file is only for people; the lock is what counts.
    }
    if (!listenFor(&c, &why)) lastError = why;
    c.pid = getpid();
    claim = c;
    if (!atExitSet) {
        atExitSet = true;
        atexit(releaseAtExit);
    }
    return PORT_INSTANCE_FIRST;
}

void portInstance_Release() {
    std::lock_guard<std::mutex> hold(claimLock);
    if (claim.pid != getpid()) return;
    // Files first, while the lock still keeps the next start out.
    if (claim.sockFd >= 0) unlinkat(claim.dirFd, claim.sockName.c_str(), 0);
    unlinkat(claim.dirFd, claim.lockName.c_str(), 0);
    forget(&claim);
}

bool portInstance_PollRaise() {
    std::lock_guard<std::mutex> hold(claimLock);
    if (claim.pid != getpid() || claim.sockFd < 0) return false;
    bool raise = false;
    char buf[sizeof kPortInstanceRaise + 1];
    const size_t tokenLen = strlen(kPortInstanceRaise);
    for (int i = 0; i < kMaxPerPoll; i++) {
        // MSG_TRUNC gives a datagram's real length, so a longer one that
        // merely starts with the token is refused.
        ssize_t n = recv(claim.sockFd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) break;
        if (size_t(n) == tokenLen && memcmp(buf, kPortInstanceRaise, tokenLen) == 0) raise = true;
    }
    return raise;
}

const char *portInstance_Error() {
    std::lock_guard<std::mutex> hold(claimLock);
    static std::string copy;
    copy = lastError;
    return copy.c_str();
}

const char *portInstance_Dir() {
    std::lock_guard<std::mutex> hold(claimLock);
    static std::string copy;
    copy = claim.pid == getpid() ? claim.dir : "";
    return copy.c_str();
}
