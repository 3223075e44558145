// Work spread over the processor's cores for the picture encoders. Each
// piece of work writes only its own results, which the caller joins in a
// fixed order, so that what is coded never depends on how many threads did
// it nor on which one finished first.
#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// The threads to use for `asked` (0 = one per core), never more than `work`
// pieces and at least one.
inline int kwEncoderThreads(int asked, int work) {
    int n = asked > 0 ? asked : int(std::thread::hardware_concurrency());
    return std::max(1, std::min({n, work, 64}));
}

// Runs body(i) for i = 0 .. count - 1 on `threads` threads, the calling one
// among them; each takes the next i from a shared counter. Returns when all
// are done.
template <class Body> void kwParallelFor(int threads, int count, const Body &body) {
    if (threads <= 1 || count <= 1) {
        for (int i = 0; i < count; i++) body(i);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; t++) helpers.emplace_back(work);
    work();
    for (std::thread &h : helpers) h.join();
}

// Runs body(t) once on each of `threads` threads (t = 0 .. threads - 1), the
// calling one being thread 0. Returns when all are done.
template <class Body> void kwParallelEach(int threads, const Body &body) {
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; t++) helpers.emplace_back([&body, t] { body(t); });
    body(0);
    for (std::thread &h : helpers) h.join();
}

// Waits until `counter` exceeds `value`, for work that follows other work
// piece by piece: a short spin first, as the piece waited for is usually a
// moment away; then the processor is offered to other threads, the one
// waited for among them when the cores are busy; then a sleep until the
// counter is notified.
inline void kwWaitPast(const std::atomic<int> &counter, int value) {
    for (int spin = 0; spin < 64; spin++) {
        if (counter.load(std::memory_order_acquire) > value) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (int turn = 0; turn < 16; turn++) {
        if (counter.load(std::memory_order_acquire) > value) return;
        std::this_thread::yield();
    }
    for (int seen = counter.load(std::memory_order_acquire); seen <= value;
         seen = counter.load(std::memory_order_acquire))
        counter.wait(seen, std::memory_order_acquire);
}
