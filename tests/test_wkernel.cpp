// The window kernel on the headless port: the loop's service calls, message
// functions and dialogs, the display pause on loss of focus, the quit and
// close paths, and a second start. The application's three functions are
// defined here and follow a script per case.
#include "player/wKernel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "player/hostserv.h"
#include "port/input.h"
#include "port/instance.h"
#include "port/port.h"
#include "port/window.h"
#include "std/General/std.h"
#include "std/System/stdWin95.h"

namespace {

// Every start in these cases passes this title, the forked second one included, so both starts ask
// for the same program.
constexpr char kTitle[] = "Vok Movie Player";

// What the application saw.
struct App {
    // Handed back by Main_Startup. Zero makes wkWinMain return 0 without a single service call.
    int startupResult = 1;
    std::string cmdLine;
    int startups = 0;
    int services = 0;
    int shutdowns = 0;
    std::function<void(int call)> service;  // default: quit at the first call
    // Services, message functions and shutdowns all append here, so one comparison checks their
    // order against each other and not just their counts.
    std::vector<std::string> log;
};
App app;

// Filled through the host services table. recordAssert returns to its caller, so the kernel
// carries on after a failed check and one misuse can leave several entries.
std::vector<std::string> asserts;
// An entry reads "expression@file:line" with the values the kernel passes, for example
// "i<16@wKernel:392". The misuse case compares whole strings, so those numbers are part of what it
// expects.
void recordAssert(const char *expression, const char *file, int line) {
    asserts.push_back(std::string(expression) + "@" + file + ":" + std::to_string(line));
}

// wParam is printed in decimal and unmasked: the A key gives "down 65" and Escape "down 27".
std::string describe(uint32_t msg, uintptr_t wParam) {
    switch (msg) {
    case WM_KEYDOWN: return "down " + std::to_string(wParam);
    case WM_KEYUP: return "up " + std::to_string(wParam);
    case WM_ACTIVATE: return "activate " + std::to_string(wParam);
    case WM_ACTIVATEAPP: return "activateapp " + std::to_string(wParam);
    case WM_CLOSE: return "close";
    case WM_DESTROY: return "destroy";
    default: return "msg " + std::to_string(msg);
    }
}

// Message functions: hook<N> logs "N: message" and returns hookReturns[N]
// with hookResults[N] stored.
struct Seen {
    uint32_t msg;
    uintptr_t wParam;
    // Kept because the log text leaves it out, and the scan code and key state bits are found only
    // here.
    intptr_t lParam;
};
// A nonzero return means the message was handled and stops the chain. These arrays lie outside
// App, so assigning App{} between the rounds of a case leaves them as they were; only SetUp clears
// them.
int hookReturns[3];
intptr_t hookResults[3];
std::vector<Seen> hookSeen;
template <int N>
int hook(portWindow *, uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t *result) {
    app.log.push_back(std::to_string(N) + ": " + describe(msg, wParam));
    // Only function 0 keeps the raw values. The key case registers that one alone, so each message
    // gives exactly one entry.
    if (N == 0) hookSeen.push_back({msg, wParam, lParam});
    *result = hookResults[N];
    return hookReturns[N];
}

int pauses = 0;
int resumes = 0;
void displayPause() { pauses++; }
void displayResume() { resumes++; }

}  // namespace

int Main_Startup(const char *lpCmdLine) {
    app.startups++;
    // Building a std::string from a null pointer is undefined, so a null command line is recorded
    // as empty text.
    app.cmdLine = lpCmdLine ? lpCmdLine : "";
    return app.startupResult;
}

void Main_Service(void) {
    // Counted before the script runs, so a script sees 1 at its first call and can post messages
    // there, then check or quit at call 2.
    int call = ++app.services;
    app.log.push_back("service");
    // An empty script, as given by run(nullptr), must still end the loop, or wkWinMain would never
    // return.
    if (app.service) app.service(call);
    else wkPostQuitMessage(0);
}

void Main_Shutdown(void) {
    app.shutdowns++;
    app.log.push_back("shutdown");
}

namespace {

// Gives each test fresh host services, cleared records and its own runtime directory. The kernel
// and the port keep state outside the fixture, so TearDown has to undo what a test left there.
struct Kernel : ::testing::Test {
    tHostServices hs{};
    std::string runtime;

    void SetUp() override {
        port_Init(true);
        HostServicesInitialize(&hs);
        // Set after HostServicesInitialize so that filling in the table cannot replace the
        // recorder.
        hs.assertFail = recordAssert;
        std_pHS = &hs;
        asserts.clear();
        app = App{};
        hookSeen.clear();
        for (int i = 0; i < 3; i++) hookReturns[i] = 0, hookResults[i] = 0;
        pauses = resumes = 0;
        wkSetDisplayCallbacks(nullptr, nullptr);
        // The instance files go to a runtime directory of the case's own.
        char pattern[] = "/tmp/kw_wkernel_XXXXXX";
        // mkdtemp writes the final name over the X characters, which is why the pattern is a
        // writable array and is copied to runtime only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        // Has to be set before wkWinMain runs. A forked child inherits it, which lets a second
        // start look in the same directory as the first.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        // The window goes before the queue is emptied, so messages caused by destroying it are
        // discarded too and do not reach the next test.
        if (portWindow *w = portWindow_Main()) portWindow_Destroy(w);
        portMessage m;
        while (portWindow_PeekMessage(&m, true)) {
        }
        wkSetDisplayCallbacks(nullptr, nullptr);
        // Released while its directory still exists; the directory is removed next.
        portInstance_Release();
        std::filesystem::remove_all(runtime);
        // The table is a member of this fixture, so the global pointer must not outlive it.
        std_pHS = nullptr;
    }

    // Blocks until the loop has ended, so scripts may capture the test's local variables by
    // reference. Returns the exit code from wkWinMain.
    int run(std::function<void(int)> service) {
        app.service = std::move(service);
        return wkWinMain(nullptr, nullptr, "player -i movie.san", SW_SHOWNORMAL, kTitle);
    }
};

// Posts a port message and runs the pass that handles it.
void deliver(int kind, int key, int active) {
    // Cases call this from inside a service call. A pass that handles a message makes no service
    // call, so the script is not entered again: the dialog case finds only one "service" in its
    // log after two deliveries.
    portWindow_PostMessage(kind, key, active);
    EXPECT_EQ(wkUpdate(), 0);
}

TEST_F(Kernel, ServiceRunsOncePerIdlePassUntilTheQuitCode) {
    struct Case {
        int quitAtCall;
        int exitCode;
    } cases[] = {{1, 0}, {4, 7}, {2, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quitAtCall);
        app = App{};
        // Quitting leaves the main window in place, so the previous round's window is removed
        // before the next start.
        if (portWindow *w = portWindow_Main()) portWindow_Destroy(w);
        int result = run([&](int call) {
            EXPECT_TRUE(wkIsAppInitialized());
            // With {4, 7} the first three calls do nothing, the fourth posts 7, and the run must
            // return 7 after exactly four services. The -1 round checks that a negative code comes
            // through unchanged.
            if (call == c.quitAtCall) wkPostQuitMessage(c.exitCode);
        });
        EXPECT_EQ(result, c.exitCode);
        EXPECT_EQ(app.services, c.quitAtCall);  // the pass after the quit ends the loop
        EXPECT_EQ(app.startups, 1);
        EXPECT_EQ(app.shutdowns, 0);  // the quit message alone shuts nothing down
        EXPECT_EQ(app.cmdLine, "player -i movie.san");
        EXPECT_EQ(wKernel_bDone, 1);
    }
    portWindow *w = wkGetMainWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(portWindow_Title(w), kTitle);
    EXPECT_TRUE(portWindow_IsFullscreen(w));
    EXPECT_EQ(stdWin95_GetWindowHandle(), w);
    EXPECT_TRUE(asserts.empty());
}

TEST_F(Kernel, ARefusedStartupEndsAtOnce) {
    app.startupResult = 0;
    EXPECT_EQ(run(nullptr), 0);
    EXPECT_EQ(app.startups, 1);
    // The exit code cannot tell a refusal from a normal quit, since an empty script also quits
    // with 0. The zero service count does.
    EXPECT_EQ(app.services, 0);
    EXPECT_EQ(app.shutdowns, 0);
    EXPECT_FALSE(wkIsAppInitialized());
}

TEST_F(Kernel, ABurstOfMessagesIsDrainedBeforeTheNextService) {
    // All three messages are queued during the first service call. A loop that served once per
    // message would put "service" between the key lines of the log.
    EXPECT_EQ(run([](int call) {
                  if (call == 1) {
                      wkAddMsgFunc(hook<0>);
                      portWindow_PostMessage(PORT_MSG_KEYDOWN, PORT_KEY_A, 0);
                      portWindow_PostMessage(PORT_MSG_KEYUP, PORT_KEY_A, 0);
                      portWindow_PostMessage(PORT_MSG_KEYDOWN, PORT_KEY_ESCAPE, 0);
                  } else {
                      wkPostQuitMessage(3);
                  }
              }),
              3);
    std::vector<std::string> expected = {"service", "0: down 65", "0: up 65", "0: down 27", "service"};
    EXPECT_EQ(app.log, expected);
}

TEST_F(Kernel, KeysReachMessageFunctionsAsVirtualKeys) {
    struct Case {
        int key;
        uintptr_t vk;
        // 0x148 for the up arrow is scan code 0x48 plus 0x100, which lands on bit 24, the extended
        // key flag.
        intptr_t scan;  // bits 16-24 of lParam
    } cases[] = {
        {PORT_KEY_ESCAPE, VK_ESCAPE, 0x01},  {PORT_KEY_A, 'A', 0x1E},     {PORT_KEY_M, 'M', 0x32},
        {PORT_KEY_1, '1', 0x02},             {PORT_KEY_0, '0', 0x0B},     {PORT_KEY_F1, VK_F1, 0x3B},
        {PORT_KEY_F12, 0x7B, 0x58},          {PORT_KEY_SPACE, VK_SPACE, 0x39},
        {PORT_KEY_UP, VK_UP, 0x148},  // extended key
    };
    run([&](int call) {
        if (call == 1) {
            wkAddMsgFunc(hook<0>);
            for (const Case &c : cases) {
                portWindow_PostMessage(PORT_MSG_KEYDOWN, c.key, 0);
                portWindow_PostMessage(PORT_MSG_KEYUP, c.key, 0);
            }
        } else {
            wkPostQuitMessage(0);
        }
    });
    // Fatal on purpose: the loop below indexes pairs, a key-down at 2i and its key-up at 2i + 1,
    // and would read past the end if messages were lost.
    ASSERT_EQ(hookSeen.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].key);
        const Seen &down = hookSeen[2 * i];
        const Seen &up = hookSeen[2 * i + 1];
        EXPECT_EQ(down.msg, WM_KEYDOWN);
        EXPECT_EQ(down.wParam, cases[i].vk);
        // The low word is a repeat count of 1 and the scan code starts at bit 16: Escape gives
        // 0x00010001, the up arrow 0x01480001.
        EXPECT_EQ(down.lParam, 1 | (cases[i].scan << 16));
        EXPECT_EQ(up.msg, WM_KEYUP);
        EXPECT_EQ(up.wParam, cases[i].vk);
        // A key-up also sets bits 30 and 31, previously down and now released, so Escape gives
        // 0xC0010001. The 3 is widened first because the shifted value does not fit a 32-bit int.
        EXPECT_EQ(up.lParam, 1 | (cases[i].scan << 16) | (intptr_t(3) << 30));
    }
}

TEST_F(Kernel, MessageFunctionsRunInEntryOrderUntilOneHandles) {
    run([](int) {
        portWindow *w = wkGetMainWindow();
        hookReturns[1] = 1;
        hookResults[1] = 42;
        EXPECT_EQ(wkAddMsgFunc(hook<0>), 1);
        EXPECT_EQ(wkAddMsgFunc(hook<1>), 1);
        EXPECT_EQ(wkAddMsgFunc(hook<2>), 1);
        // Called directly, so the functions run before it returns. Function 1 handles the message,
        // its stored 42 becomes the result, and function 2 is not reached.
        EXPECT_EQ(wkWindowProc(w, WM_KEYDOWN, VK_SPACE, 0), 42);
        // Entry 0 goes; entry 1 stays where it is and is still called.
        EXPECT_EQ(wkRemoveMsgFunc(hook<0>), 1);
        // Function 1 now declines, so the key-up passes on to function 2.
        hookReturns[1] = 0;
        EXPECT_EQ(wkWindowProc(w, WM_KEYUP, VK_SPACE, 0), 0);
        // The freed entry 0 is the first free one: hook 2 now runs first.
        EXPECT_EQ(wkAddMsgFunc(hook<2>), 1);
        // Function 2 is registered twice by now, in entries 0 and 2, and is called once for each:
        // the log reads 2, 1, 2.
        wkWindowProc(w, WM_KEYDOWN, VK_TAB, 0);
        wkPostQuitMessage(0);
    });
    std::vector<std::string> expected = {"service",   "0: down 32", "1: down 32", "1: up 32", "2: up 32",
                                         "2: down 9", "1: down 9",  "2: down 9"};
    EXPECT_EQ(app.log, expected);
    EXPECT_TRUE(asserts.empty());
}

TEST_F(Kernel, MisuseOfMessageFunctionsIsAsserted) {
    struct Case {
        const char *what;
        int registered;  // hook<0> this many times first
        bool add;        // then add hook<1>, else remove it
        // Adding to a full table fails twice, first on the count and then on the search for a free
        // entry. With two registered, removing a stranger passes the count check and fails only
        // the search.
        std::vector<std::string> expected;
    } cases[] = {
        {"a 17th function", 16, true, {"numMsgFuncs<16@wKernel:345", "i<16@wKernel:353"}},
        {"removing from none", 0, false, {"numMsgFuncs>0@wKernel:384", "i<16@wKernel:392"}},
        {"removing one not registered", 2, false, {"i<16@wKernel:392"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (portWindow *w = portWindow_Main()) portWindow_Destroy(w);
        asserts.clear();
        app = App{};
        run([&](int) {
            for (int i = 0; i < c.registered; i++) wkAddMsgFunc(hook<0>);
            if (c.add) wkAddMsgFunc(hook<1>);
            else wkRemoveMsgFunc(hook<1>);
            EXPECT_EQ(asserts, c.expected);
            // The registered ones still work and nothing else was counted.
            app.log.clear();
            wkWindowProc(wkGetMainWindow(), WM_KEYDOWN, VK_SPACE, 0);
            EXPECT_EQ(app.log.size(), size_t(c.registered));
            // Each removal must find its entry. If the failed call had changed the count or an
            // entry, another assert would show up in the comparison below.
            for (int i = 0; i < c.registered; i++) wkRemoveMsgFunc(hook<0>);
            EXPECT_EQ(asserts, c.expected);
            wkPostQuitMessage(0);
        });
    }
}

// Dialog i logs "dN" and takes the key-down messages when takesKeys[i].
std::vector<std::string> dialogLog;
int dialogTake(wkDialog *dialog, uint32_t msg, uintptr_t wParam, intptr_t) {
    // The user pointer carries the dialog's number itself, not an address.
    int id = int(reinterpret_cast<intptr_t>(dialog->user));
    dialogLog.push_back("d" + std::to_string(id) + " " + describe(msg, wParam));
    // Only dialog 0 takes anything, and only key-downs; the other dialogs see each message and
    // pass it on.
    return id == 0 && msg == WM_KEYDOWN;
}

TEST_F(Kernel, DialogsAreOfferedMessagesFirst) {
    wkDialog dialogs[17];
    for (int i = 0; i < 17; i++) dialogs[i] = {dialogTake, reinterpret_cast<void *>(intptr_t(i))};
    dialogLog.clear();
    run([&](int call) {
        if (call == 1) {
            wkAddMsgFunc(hook<0>);
            EXPECT_EQ(wkAddDialogHandle(&dialogs[0]), 1);
            EXPECT_EQ(wkAddDialogHandle(&dialogs[1]), 1);
            // Stopping at dialog 0 keeps the key-down from dialog 1 and from the message function;
            // the key-up passes both dialogs and then reaches the function.
            deliver(PORT_MSG_KEYDOWN, PORT_KEY_A, 0);  // dialog 0 takes it
            deliver(PORT_MSG_KEYUP, PORT_KEY_A, 0);    // nobody takes it
            std::vector<std::string> expected = {"d0 down 65", "d0 up 65", "d1 up 65"};
            EXPECT_EQ(dialogLog, expected);
            std::vector<std::string> window = {"service", "0: up 65"};
            EXPECT_EQ(app.log, window);

            // Sixteen at most; removal keeps the others in order.
            EXPECT_EQ(wkRemoveDialogHandle(&dialogs[0]), 1);
            // Dialog 1 is still listed, so adding 2 to 15 makes fifteen and leaves one place.
            for (int i = 2; i < 16; i++) EXPECT_EQ(wkAddDialogHandle(&dialogs[i]), 1);
            EXPECT_EQ(wkAddDialogHandle(&dialogs[0]), 1);   // the 16th
            EXPECT_EQ(wkAddDialogHandle(&dialogs[16]), 0);  // a 17th is refused
            EXPECT_EQ(wkRemoveDialogHandle(&dialogs[16]), 0);
            // The gap closes and dialog 0, added again last, stays at the end. This differs from
            // message functions, where a freed entry stays open and the next addition takes it.
            EXPECT_EQ(wkRemoveDialogHandle(&dialogs[5]), 1);
            dialogLog.clear();
            deliver(PORT_MSG_KEYUP, PORT_KEY_B, 0);
            std::vector<std::string> order;
            for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0})
                order.push_back("d" + std::to_string(i) + " up 66");
            EXPECT_EQ(dialogLog, order);
        } else {
            wkPostQuitMessage(0);
        }
    });
    // The deliveries inside the first call caused no service of their own, so the quitting call is
    // the second.
    EXPECT_EQ(app.services, 2);
}

TEST_F(Kernel, ClosingTheWindowShutsTheApplicationDown) {
    struct Case {
        const char *what;
        // Returned by hook<0>. With 0 the close goes on to destroy the window, which shuts down
        // once and ends the loop with 0 after one service; with 1 the loop continues and the
        // script quits at call 2.
        int hookHandlesClose;
        int shutdowns;
        bool windowLeft;
        int services;
    } cases[] = {
        {"nobody handles the close", 0, 1, false, 1},
        {"a message function keeps the window", 1, 0, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (portWindow *w = portWindow_Main()) portWindow_Destroy(w);
        app = App{};
        hookReturns[0] = c.hookHandlesClose;
        EXPECT_EQ(run([](int call) {
                      if (call == 1) {
                          wkAddMsgFunc(hook<0>);
                          portWindow_PostMessage(PORT_MSG_CLOSE, 0, 0);
                      } else {
                          wkPostQuitMessage(0);
                      }
                  }),
                  0);
        EXPECT_EQ(app.shutdowns, c.shutdowns);
        EXPECT_EQ(wkGetMainWindow() != nullptr, c.windowLeft);
        EXPECT_EQ(portWindow_Main() != nullptr, c.windowLeft);
        EXPECT_EQ(app.services, c.services);
        // Entry 0 is the "service" line of the call that posted the close.
        EXPECT_EQ(app.log[1], "0: close");
        // WM_DESTROY is never offered to the message functions.
        for (const std::string &line : app.log) EXPECT_NE(line, "0: destroy");
        if (!c.windowLeft) {
            EXPECT_FALSE(wkIsAppInitialized());
            EXPECT_EQ(stdWin95_GetWindowHandle(), nullptr);
        }
    }
}

TEST_F(Kernel, LosingTheFocusPausesTheFullScreenDisplay) {
    struct Step {
        int active;        // the port's focus message
        bool paused;       // afterwards
        // Running totals since the start of the case, not the change made by this step.
        int pauses, resumes;
    };
    struct Case {
        const char *what;
        // Passed to wkModifyWindow: 1 is full screen, 0 windowed. Without callbacks the paused
        // state still changes in full screen, while both counters stay at 0.
        int displayType;
        bool callbacks;
        std::vector<Step> steps;
    } cases[] = {
        {"full screen",
         1,
         true,
         {{0, false, 0, 0},  // the program was never active: nothing to pause
          {1, false, 0, 0},
          {0, true, 1, 0},
          {0, true, 1, 0},  // paused once
          {1, false, 1, 1},
          {0, true, 2, 1},
          {1, false, 2, 2}}},
        {"windowed", 0, true, {{1, false, 0, 0}, {0, false, 0, 0}, {1, false, 0, 0}}},
        {"no callbacks", 1, false, {{1, false, 0, 0}, {0, true, 0, 0}, {1, false, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (portWindow *w = portWindow_Main()) portWindow_Destroy(w);
        app = App{};
        pauses = resumes = 0;
        run([&](int) {
            EXPECT_EQ(wkModifyWindow(c.displayType, 640, 480), 1);
            EXPECT_EQ(wkGetDisplayType(), c.displayType);
            if (c.callbacks) wkSetDisplayCallbacks(displayPause, displayResume);
            else wkSetDisplayCallbacks(nullptr, nullptr);
            for (const Step &s : c.steps) {
                deliver(PORT_MSG_ACTIVATE, 0, s.active);
                EXPECT_EQ(wkIsDisplayPaused(), s.paused ? 1 : 0);
                EXPECT_EQ(pauses, s.pauses);
                EXPECT_EQ(resumes, s.resumes);
                EXPECT_EQ(wKernel_bActive, s.active);
                EXPECT_EQ(wKernel_bAppActive, s.active);
                EXPECT_EQ(wKernel_bWindowActive, s.active);
            }
            wkPostQuitMessage(0);
        });
    }
    wkDisplayFunc pause = nullptr, resume = nullptr;
    wkSetDisplayCallbacks(displayPause, displayResume);
    wkGetDisplayCallbacks(&pause, &resume);
    EXPECT_EQ(pause, &displayPause);
    EXPECT_EQ(resume, &displayResume);
}

TEST_F(Kernel, ActivationMessagesFollowTheWindowTakingTheFocus) {
    run([](int) {
        portWindow *w = wkGetMainWindow();
        wkModifyWindow(1, 640, 480);
        wkSetDisplayCallbacks(displayPause, displayResume);
        wkWindowProc(w, WM_ACTIVATEAPP, 1, 0);
        wkWindowProc(w, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(wKernel_bActive, 1);
        // Focus to no window of this program: no pause.
        wkWindowProc(w, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(wkIsDisplayPaused(), 0);
        EXPECT_EQ(wKernel_bWindowActive, 0);
        // The program was not told that it lost activation, so this flag falls because of the
        // window alone.
        EXPECT_EQ(wKernel_bActive, 0);
        // A click activation with the minimised flag in the high word counts.
        wkWindowProc(w, WM_ACTIVATE, WA_CLICKACTIVE | (uintptr_t(1) << 16), 0);
        EXPECT_EQ(wKernel_bWindowActive, 1);
        // Focus to a window of this program: pause.
        wkWindowProc(w, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<intptr_t>(w));
        EXPECT_EQ(wkIsDisplayPaused(), 1);
        wkWindowProc(w, WM_ACTIVATE, WA_CLICKACTIVE, 0);
        EXPECT_EQ(wkIsDisplayPaused(), 0);
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(resumes, 1);
        wkPostQuitMessage(0);
    });
}

TEST_F(Kernel, ASecondStartRaisesTheFirstAndEndsWithMinusOne) {
    // Starts at -1 so that a script that never got to its second call differs from a window raised
    // zero times.
    int raisesSeen = -1;
    int childStatus = -1;
    run([&](int call) {
        if (call == 1) {
            // The child inherits the output buffers, and text still pending in them could be
            // printed twice.
            fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                // Main_Startup would count in this copy; ending at once is
                // what shows the refusal.
                int r = wkWinMain(nullptr, nullptr, "", SW_SHOWNORMAL, kTitle);
                // Reached only if wkWinMain returns. A returned -1 would give status 99, so the
                // 255 expected below, the low eight bits of -1, shows that the process ended
                // inside the call.
                _exit(100 + r);
            }
            int status = 0;
            // Waiting for the child's end means its raise request is already queued when this
            // service call returns, ready for the next pass.
            waitpid(pid, &status, 0);
            childStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        } else {
            // The pass that called this one pumped the raise request.
            raisesSeen = portWindow_RaiseCount(wkGetMainWindow());
            wkPostQuitMessage(0);
        }
    });
    EXPECT_EQ(childStatus, 255);
    EXPECT_EQ(raisesSeen, 1);
    EXPECT_EQ(app.startups, 1);
}

TEST_F(Kernel, ShowAndHideTheWindow) {
    run([](int) {
        portWindow *w = wkGetMainWindow();
        EXPECT_TRUE(portWindow_IsShown(w));
        // The state is read back within the same service call, so hiding and showing must take
        // effect at once, without a message pass.
        wkHideWindow();
        EXPECT_FALSE(portWindow_IsShown(w));
        wkShowWindow();
        EXPECT_TRUE(portWindow_IsShown(w));
        wkPostQuitMessage(0);
    });
}

}  // namespace
