// The memory manager and the platform's print entry from several threads at
// once, as once std is installed every library allocates through them: the
// movie core's streamer thread and the sound back end's audio thread beside
// the main thread. Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "port/debug.h"
#include "port/port.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"

namespace {

// Atomic because the host entries below are called from whichever thread is inside the memory
// manager at the time.
std::atomic<int> numWarnings{0};
std::atomic<int> numAssertions{0};
int countWarning(const char *, ...) {
    numWarnings++;
    return 1;
}
int quiet(const char *, ...) { return 1; }
void countAssert(const char *, const char *, int) { numAssertions++; }

constexpr int kSteps = 6000;

// Its own blocks of both layers, allocated, checked, resized and freed at
// random; now and then a pointer that was never handed out.
void worker(unsigned seed) {
    std::mt19937 rng(seed);
    // The size locates the last byte to check, and tracked picks the layer that must resize or
    // free the block.
    struct Live {
        uint8_t *p;
        size_t size;
        bool tracked;
    };
    std::vector<Live> live;
    // Seeds 100 to 102 give each worker its own byte, so a block handed to two workers shows up as
    // a wrong value.
    const uint8_t fill = uint8_t(seed);
    uint64_t foreign[4] = {};
    for (int step = 0; step < kSteps; step++) {
        const unsigned what = rng() % 8;
        // Of the eight outcomes 0-2 allocate, 3-5 free, 6 resizes and 7 frees a foreign pointer.
        // An empty list forces an allocation, which keeps the modulo by live.size() below from
        // dividing by zero.
        if (what < 3 || live.empty()) {
            const bool tracked = rng() % 4 == 0;
            // At least 1, so that l.size - 1 is a valid index. About one block in 16 may reach
            // 9000 bytes, the others stop at 512.
            const size_t size = 1 + (rng() % 16 == 0 ? rng() % 9000 : rng() % 512);
            auto *p = static_cast<uint8_t *>(tracked ? stdMemory_Malloc(size, __FILE__, __LINE__)
                                                     : stdMemory_BlockAlloc(size));
            ASSERT_NE(p, nullptr);
            memset(p, fill, size);
            live.push_back({p, size, tracked});
        } else if (what == 7) {
            // Points into the middle of a local array, so 16 bytes on either side of it are still
            // readable memory.
            stdMemory_BlockFree(&foreign[2]);
        } else {
            const size_t i = rng() % live.size();
            Live &l = live[i];
            ASSERT_EQ(l.p[0], fill);
            ASSERT_EQ(l.p[l.size - 1], fill);
            if (what < 6) {
                if (l.tracked)
                    stdMemory_Free(l.p);
                else
                    stdMemory_BlockFree(l.p);
                // The order of the list does not matter, so the last entry fills the gap: freeing
                // A in A, B, C leaves C, B.
                live[i] = live.back();
                live.pop_back();
            } else {
                const size_t size = 1 + rng() % 3000;
                auto *p = static_cast<uint8_t *>(l.tracked ? stdMemory_Realloc(l.p, size, __FILE__, __LINE__)
                                                           : stdMemory_BlockRealloc(l.p, size));
                ASSERT_NE(p, nullptr);
                // Only the grown tail needs filling: from 100 to 300 bytes, that is bytes 100 to
                // 299. It needs the old l.size, so it must come before the record is replaced.
                if (size > l.size) memset(p + l.size, fill, size - l.size);
                l = {p, size, l.tracked};
            }
        }
    }
    // Whatever the random steps left over is freed here, as the test later expects no blocks at
    // all.
    for (const Live &l : live) {
        if (l.tracked)
            stdMemory_Free(l.p);
        else
            stdMemory_BlockFree(l.p);
    }
}

TEST(MemoryThreads, BothLayersFromSeveralThreads) {
    port_Init(true);
    tHostServices hs{};
    stdPlatform_InitServices(&hs);
    hs.statusPrint = quiet;
    hs.errorPrint = quiet;
    hs.warningPrint = countWarning;
    hs.assertFail = countAssert;
    std_pHS = &hs;
    numWarnings = 0;

    // A producer hands blocks to a consumer that frees them, as a reader
    // thread hands buffers to the main thread.
    std::mutex queueLock;
    std::deque<void *> queue;
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        for (int i = 0; i < kSteps; i++) {
            // Allocated before the lock is taken, so queueLock does not keep the producer and
            // consumer from being in the memory manager together.
            void *p = stdMemory_BlockAlloc(size_t(16 + i % 700));
            std::lock_guard<std::mutex> hold(queueLock);
            queue.push_back(p);
        }
        // Set only after the last push, so a consumer that sees it knows that no more blocks will
        // come.
        produced = true;
    });
    std::thread consumer([&] {
        for (;;) {
            void *p = nullptr;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                if (!queue.empty()) {
                    p = queue.front();
                    queue.pop_front();
                }
            }
            if (p)
                stdMemory_BlockFree(p);
            else if (produced)
                break;
            else
                std::this_thread::yield();
        }
        // The producer may push its last block and set the flag between the consumer's look at an
        // empty queue and its test of produced. Such a block is still queued here.
        std::lock_guard<std::mutex> hold(queueLock);
        for (void *p : queue) stdMemory_BlockFree(p);
        queue.clear();
    });
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < 3; t++) workers.emplace_back(worker, 100 + t);
    // All threads must be finished before the totals are read, since any block still in use would
    // count.
    for (std::thread &t : workers) t.join();
    producer.join();
    consumer.join();

    EXPECT_GT(numWarnings.load(), 0);  // the foreign pointers, each reported
    EXPECT_EQ(numAssertions.load(), 0);
    EXPECT_TRUE(stdMemory_BlockCheck()) << stdMemory_last_reason();
    EXPECT_TRUE(stdMemory_TrackedCheck()) << stdMemory_last_reason();
    EXPECT_EQ(stdMemory_curState.numBlocks, 0u);
    EXPECT_EQ(stdMemory_curState.curBytes, 0u);
    EXPECT_EQ(stdMemory_NumLargeBlocks(), 0);
    for (int z = 0; z < stdMemory_kNumZones; z++) ASSERT_EQ(stdMemory_GetZone(z).base, nullptr);
    // hs is a local of this test, so the global pointer must not outlive it.
    std_pHS = nullptr;
}

TEST(MemoryThreads, PrintFromSeveralThreads) {
    port_Init(true);
    std::string log = testing::TempDir() + "std_threads_print.log";
    remove(log.c_str());
    ASSERT_TRUE(portDebug_SetLogFile(log.c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++) stdPlatform_Printf("thread %d line %d\n", t, i);
        });
    for (std::thread &t : threads) t.join();
    portDebug_SetLogFile(nullptr);
    FILE *f = fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    int lines = 0;
    while (fgets(line, sizeof line, f)) {
        int t, i;
        ASSERT_EQ(sscanf(line, "thread %d line %d\n", &t, &i), 2) << line;  // never mixed
        lines++;
    }
    fclose(f);
    remove(log.c_str());
    // Three threads with 200 lines each; a lost line would pass the check in the loop but not this
    // one.
    EXPECT_EQ(lines, 600);
}

}  // namespace
