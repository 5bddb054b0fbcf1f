#pragma once
// Counts heap allocations, frees, mutex acquisitions, other blocking waits and thrown exceptions
// made by one thread while it is marked. The test executable interposes malloc, calloc, realloc,
// the aligned allocators, free, pthread_mutex_lock/trylock, the read-write lock, condition variable
// and semaphore waits, the sleeps, and __cxa_throw (operator new and delete reach malloc and free,
// and every call inside a dlopened plug-in reaches these, because the executable exports them; so
// do the C library's own allocations for a plug-in, such as its lazily allocated thread-local
// storage). Only the marked thread is counted, so the host's own work on other threads does not
// disturb the figure.
#include <cstdint>

namespace murmex::reliability {

struct AudioThreadCounts {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t lockAcquisitions = 0;
    uint64_t blockingWaits = 0; // read-write locks, condition variables, semaphores, sleeps
    uint64_t throws = 0;
};

// Marks or unmarks the calling thread; counting adds up over every marked stretch.
void markCountedThread(bool counted) noexcept;
AudioThreadCounts countsSoFar() noexcept;
void resetCounts() noexcept;

// Marks the calling thread for one scope.
class CountedScope {
public:
    CountedScope() noexcept { markCountedThread(true); }
    ~CountedScope() { markCountedThread(false); }
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;
};

} // namespace murmex::reliability
