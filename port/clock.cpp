/*
 * Serves time and sleeping from either the steady clock or an atomic counter, chosen by one shared
 * flag that is read on every call. In virtual mode a sleep only adds to the counter and yields, so
 * time moves only through sleeps and explicit advances.
 */
#include "port/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> virtualMode{false};
std::atomic<uint32_t> virtualNow{0};

uint32_t realMs() {
    using namespace std::chrono;
    // Fixed by the first real reading, so real time counts from there.
    static const steady_clock::time_point origin = steady_clock::now();
    return uint32_t(duration_cast<milliseconds>(steady_clock::now() - origin).count());
}
}  // namespace

uint32_t portClock_Ms() {
    return virtualMode.load(std::memory_order_acquire) ? virtualNow.load(std::memory_order_acquire)
                                                       : realMs();
}

void portClock_Sleep(uint32_t ms) {
    if (virtualMode.load(std::memory_order_acquire)) {
        virtualNow.fetch_add(ms, std::memory_order_acq_rel);
        // Let a producer thread run while a virtual-clock loop waits on it.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void portClock_UseVirtual(uint32_t startMs) {
    // Stored before the flag, so a thread that sees virtual mode also sees the start value.
    virtualNow.store(startMs, std::memory_order_release);
    virtualMode.store(true, std::memory_order_release);
}

void portClock_UseReal() { virtualMode.store(false, std::memory_order_release); }
bool portClock_IsVirtual() { return virtualMode.load(std::memory_order_acquire); }
void portClock_Advance(uint32_t ms) { virtualNow.fetch_add(ms, std::memory_order_acq_rel); }
