#pragma once
// Keeps whole-state changes made off the audio thread (state loading, program switching) from
// overlapping a block, without ever making the audio thread wait.
//
// The audio thread tries to claim the engine at the start of each block and gives it back at the
// end. A control thread announces that it wants the engine, then waits (yielding) until the block
// in flight, if any, has ended; while it holds the engine the audio thread does not wait but skips
// the block (the processor then outputs silence and keeps the block's note events for the next
// block). The audio thread stays out as soon as a control thread asks, so a control thread waits
// at most one block. Control threads are serialised among themselves, and a control thread may
// re-enter (a state load selects a program, which is itself a guarded operation).

#include <atomic>
#include <mutex>
#include <thread>

namespace murmex {

class BlockExclusion {
public:
    // [audio-thread] True when the block may touch the engine and the program bank; never waits.
    bool tryEnterBlock() noexcept
    {
        if (controlWaiting.load(std::memory_order_acquire) != 0) return false;
        int expected = kFree;
        return owner.compare_exchange_strong(expected, kAudio, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // [audio-thread] Ends a block entered with tryEnterBlock.
    void exitBlock() noexcept { owner.store(kFree, std::memory_order_release); }

    // [main-thread] Waits for the running block, if any, to end; keeps the audio thread out until
    // exitControl. Nests on one thread.
    void enterControl()
    {
        controlMutex.lock();
        if (controlDepth++ > 0) return;
        controlWaiting.fetch_add(1, std::memory_order_acq_rel);
        int expected = kFree;
        while (!owner.compare_exchange_weak(expected, kControl, std::memory_order_acquire, std::memory_order_relaxed)) {
            expected = kFree;
            std::this_thread::yield();
        }
        controlWaiting.fetch_sub(1, std::memory_order_acq_rel);
    }
    // [main-thread]
    void exitControl()
    {
        if (--controlDepth == 0) owner.store(kFree, std::memory_order_release);
        controlMutex.unlock();
    }

    class ScopedControl {
    public:
        explicit ScopedControl(BlockExclusion& e) : exclusion(e) { exclusion.enterControl(); }
        ~ScopedControl() { exclusion.exitControl(); }
        ScopedControl(const ScopedControl&) = delete;
        ScopedControl& operator=(const ScopedControl&) = delete;

    private:
        BlockExclusion& exclusion;
    };

private:
    static constexpr int kFree = 0;
    static constexpr int kAudio = 1;
    static constexpr int kControl = 2;

    std::atomic<int> owner { kFree };
    std::atomic<int> controlWaiting { 0 };
    std::recursive_mutex controlMutex; // control threads only, never the audio thread
    int controlDepth = 0;              // guarded by controlMutex
};

} // namespace murmex
