#pragma once
// A setting written by the parameter mapping on any thread and read by the audio thread.
// Each value is one whole store; relaxed ordering is enough because no other data travels with it.

#include <atomic>

namespace murmex {

template <typename T>
class Relaxed {
public:
    Relaxed(T initial = T {}) noexcept : value(initial) {}
    Relaxed(const Relaxed&) = delete;
    Relaxed& operator=(const Relaxed&) = delete;

    operator T() const noexcept { return value.load(std::memory_order_relaxed); }
    T get() const noexcept { return value.load(std::memory_order_relaxed); }
    Relaxed& operator=(T newValue) noexcept
    {
        value.store(newValue, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> value;
};

} // namespace murmex
