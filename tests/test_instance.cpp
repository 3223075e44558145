// One instance per user: the first claim wins, a later one is refused and
// raises the first, a lock left by a killed run does not block, the socket
// takes only its one request, and directories others could reach are not
// used. Every case works in a private directory of its own.
#include "port/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "port/port.h"
#include "port/window.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "wKernel-Vok Movie Player";
constexpr char kFileBase[] = "wKernel-Vok_Movie_Player";

// Claims are held by the process, not by the fixture, so each case has to start and end without
// one. `dir` is only a path after SetUp: the claim creates the directory unless a case has made
// something there first.
struct Instance : ::testing::Test {
    std::string base;  // private scratch directory of the case
    std::string dir;   // the instance directory, made by the claim

    void SetUp() override {
        char pattern[] = "/tmp/kw_instance_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        dir = base + "/run";
    }
    void TearDown() override {
        // A claim still held would carry over into the next case. This also runs where the case
        // released already or was refused.
        portInstance_Release();
        fs::remove_all(base);
    }
    // Looks at the entry itself without following links, so a dangling link counts as present.
    bool exists(const std::string &file) const { return fs::exists(fs::symlink_status(dir + "/" + file)); }
};

// Runs `body` in a child process; its exit status.
template <typename Body>
int inChild(Body body) {
    // _exit skips exit handlers and stdio flushing, so the child neither cleans up what it copied
    // from the parent nor prints the parent's buffered output twice. The body's result has to fit
    // the 8 bits of an exit status; -1 stands for a child ended by a signal.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Instance, FirstWinsAndALaterStartRaisesIt) {
    ASSERT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    EXPECT_STREQ(portInstance_Error(), "");
    EXPECT_EQ(portInstance_Dir(), dir);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(exists(std::string(kFileBase) + ".lock"));
    EXPECT_TRUE(exists(std::string(kFileBase) + ".sock"));
    EXPECT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);  // claimed already
    EXPECT_FALSE(portInstance_PollRaise());

    // A child made by fork holds no claim of its own: it is a later start.
    EXPECT_EQ(inChild([&] { return portInstance_Claim(kName, dir.c_str()); }), PORT_INSTANCE_RUNNING);
    // The refused claim in the child left a request on the socket, and inChild waited for the
    // child to end, so the request has arrived by now.
    EXPECT_TRUE(portInstance_PollRaise());
    EXPECT_FALSE(portInstance_PollRaise());  // taken once

    // Another name is another program.
    EXPECT_EQ(inChild([&] { return portInstance_Claim("other", dir.c_str()); }), PORT_INSTANCE_FIRST);
    // The child's exit left the parent's files alone.
    EXPECT_TRUE(exists(std::string(kFileBase) + ".sock"));
}

TEST_F(Instance, TheMessagePumpRaisesTheMainWindow) {
    port_Init(true);
    ASSERT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    portWindow *w = portWindow_Create("Vok Movie Player", 64, 48, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(inChild([&] { return portInstance_Claim(kName, dir.c_str()); }), PORT_INSTANCE_RUNNING);
    // The request waits in the socket until the pump runs; the first peek takes it and raises the
    // window, the second finds nothing and the count stays 1.
    EXPECT_EQ(portWindow_RaiseCount(w), 0);
    portMessage m;
    EXPECT_FALSE(portWindow_PeekMessage(&m, false));  // a raise is no message
    EXPECT_EQ(portWindow_RaiseCount(w), 1);
    EXPECT_FALSE(portWindow_PeekMessage(&m, false));
    EXPECT_EQ(portWindow_RaiseCount(w), 1);
    portWindow_Destroy(w);
}

TEST_F(Instance, TheSocketTakesOnlyItsOneRequest) {
    ASSERT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + kFileBase + ".sock";
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // Only an exact match counts. The added newline and the long tail would pass a prefix compare,
    // the added null byte would pass a C string compare, and the 4000-byte tail also must not be
    // accepted by cutting the datagram to a buffer.
    struct Case {
        std::string datagram;
        bool raises;
    } cases[] = {
        {kPortInstanceRaise, true},
        {std::string(kPortInstanceRaise) + "\n", false},
        {std::string(kPortInstanceRaise) + std::string(1, '\0'), false},
        {"vok-raise", false},
        {"VOK-RAISE 1", false},
        {"vok-raise 2", false},
        {"", false},
        {std::string(4000, 'v'), false},
        {std::string(kPortInstanceRaise) + std::string(4000, 'x'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.datagram.substr(0, 20));
        ASSERT_EQ(sendto(fd, c.datagram.data(), c.datagram.size(), 0, reinterpret_cast<sockaddr *>(&addr),
                         sizeof addr),
                  ssize_t(c.datagram.size()));
        EXPECT_EQ(portInstance_PollRaise(), c.raises);
    }
    // A burst of junk with one good request among it still raises once.
    for (int i = 0; i < 5; i++) sendto(fd, "junk", 4, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    sendto(fd, kPortInstanceRaise, strlen(kPortInstanceRaise), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    EXPECT_TRUE(portInstance_PollRaise());
    EXPECT_FALSE(portInstance_PollRaise());
    close(fd);
}

TEST_F(Instance, ALockLeftByAKilledRunDoesNotBlock) {
    // The pipe tells the parent when the child has its claim; without it the parent could claim
    // first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        char ok = portInstance_Claim(kName, dir.c_str()) == PORT_INSTANCE_FIRST ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        for (;;) pause();
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    close(ready[0]);
    close(ready[1]);
    // While the child runs it is the one instance.
    EXPECT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_RUNNING);
    // SIGKILL can't be caught, so the child can't remove its files. Waiting for it makes sure that
    // the process is gone, and its lock with it, before the next claim.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Its files stay behind, its lock does not.
    EXPECT_TRUE(exists(std::string(kFileBase) + ".lock"));
    EXPECT_TRUE(exists(std::string(kFileBase) + ".sock"));
    EXPECT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    // The dead socket was replaced by a live one.
    EXPECT_EQ(inChild([&] { return portInstance_Claim(kName, dir.c_str()); }), PORT_INSTANCE_RUNNING);
    EXPECT_TRUE(portInstance_PollRaise());
}

TEST_F(Instance, ReleaseRemovesTheFilesAndFreesTheName) {
    ASSERT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    portInstance_Release();
    EXPECT_FALSE(exists(std::string(kFileBase) + ".lock"));
    EXPECT_FALSE(exists(std::string(kFileBase) + ".sock"));
    EXPECT_FALSE(portInstance_PollRaise());
    EXPECT_STREQ(portInstance_Dir(), "");
    // The child takes the freed name and ends through _exit without a release, so the parent's
    // next claim also has to get past what the child left.
    EXPECT_EQ(inChild([&] { return portInstance_Claim(kName, dir.c_str()); }), PORT_INSTANCE_FIRST);
    // A child's release leaves what its parent claimed.
    ASSERT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_FIRST);
    // Fork copies the claim's state into the child, so a release there has to notice that it runs
    // in another process and leave the files in place.
    EXPECT_EQ(inChild([] {
                  portInstance_Release();
                  return 0;
              }),
              0);
    EXPECT_TRUE(exists(std::string(kFileBase) + ".lock"));
}

TEST_F(Instance, NamesCannotLeaveTheDirectory) {
    // Slashes become underscores and the leading dots get "instance" in front: "../escape" turns
    // into ".._escape", then "instance.._escape". An empty name leaves just "instance".
    struct Case {
        const char *name;
        const char *file;
    } cases[] = {
        {"../escape", "instance.._escape.lock"},
        {"a/b c", "a_b_c.lock"},
        {"", "instance.lock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(portInstance_Claim(c.name, dir.c_str()), PORT_INSTANCE_FIRST);
        EXPECT_TRUE(exists(c.file));
        portInstance_Release();
    }
    // The one entry is `dir` itself; a name that climbed out would have left a second one beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);
}

TEST_F(Instance, DirectoriesOthersCouldReachAreRefused) {
    std::string target = base + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    struct Case {
        const char *what;
        void (*make)(const std::string &dir, const std::string &target);
    } cases[] = {
        {"symbolic link to a private directory",
         [](const std::string &d, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), d.c_str()), 0); }},
        {"open to the group", [](const std::string &d, const std::string &) { ASSERT_EQ(mkdir(d.c_str(), 0750), 0); }},
        {"writable by all", [](const std::string &d, const std::string &) {
             ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
             // mkdir's mode is cut by the umask, so chmod sets the open bits. The sticky bit, as
             // on /tmp, does not make the directory acceptable.
             ASSERT_EQ(chmod(d.c_str(), 01777), 0);
         }},
        {"a plain file", [](const std::string &d, const std::string &) {
             FILE *f = fopen(d.c_str(), "w");
             ASSERT_NE(f, nullptr);
             fclose(f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not what it points to, so `target` lasts through all cases.
        fs::remove_all(dir);
        c.make(dir, target);
        EXPECT_EQ(portInstance_Claim(kName, dir.c_str()), PORT_INSTANCE_UNGUARDED);
        EXPECT_STRNE(portInstance_Error(), "");
        EXPECT_FALSE(portInstance_PollRaise());
        EXPECT_TRUE(fs::is_empty(target));  // nothing planted through the link
    }
}

TEST_F(Instance, ADirectoryOfAnotherUserIsRefused) {
    std::string foreign = dir;
    // Only root can give a directory away with chown; for anyone else a directory that root owns
    // serves.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/";  // root's
    }
    EXPECT_EQ(portInstance_Claim(kName, foreign.c_str()), PORT_INSTANCE_UNGUARDED);
    // The text is checked because the root directory could be refused for its open mode as well;
    // it shows that the owner was the reason.
    EXPECT_NE(std::string(portInstance_Error()).find("another user"), std::string::npos);
}

TEST_F(Instance, TheRuntimeDirectoryIsTheDefault) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const char *saved = getenv("XDG_RUNTIME_DIR");
    // Copied, since setenv may invalidate what getenv returned; from then on `saved` only tells
    // whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(portInstance_Claim(kName, nullptr), PORT_INSTANCE_FIRST);
    EXPECT_EQ(portInstance_Dir(), dir);
    EXPECT_TRUE(exists(std::string(kFileBase) + ".sock"));
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
