#pragma once
// Counts heap allocations, frees and mutex acquisitions made by one thread while it is marked.
// The test executable interposes malloc, calloc, realloc, the aligned allocators, free and
// pthread_mutex_lock/trylock (operator new and delete reach malloc and free, and so does every
// allocation inside a dlopened plug-in, because the executable exports these symbols). Only the
// marked thread is counted, so the host's own work on other threads does not disturb the figure.
#include <cstdint>

namespace murmex::reliability {

struct AudioThreadCounts {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t lockAcquisitions = 0;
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
