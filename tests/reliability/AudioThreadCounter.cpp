// The interposed allocation and lock functions behind AudioThreadCounter.h. The allocators forward
// to glibc's own implementation, which glibc exports under __libc_* names; the mutex functions find
// the next definition (libc's) with dlsym on first use.
#include "AudioThreadCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <typeinfo>

extern "C" {
// Wraps the process's heap, mutex, waiting and throw entry points so that each call first checks a
// thread-local flag, adds to one of five global counters if the flag is set, and then passes its
// arguments on unchanged. The heap wrappers call glibc directly, while the others go through a
// cached pointer that is looked up when its cache is still null. The counters are shared by the
// whole process and the flag belongs to one thread, so totals combine the threads that were
// marked. They grow until resetCounts, so a measurement resets, marks, runs, unmarks and then
// reads.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
// Backs memalign, aligned_alloc and posix_memalign alike.
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace {

// initial-exec: the executable's own TLS block, readable inside malloc without any allocation.
__attribute__((tls_model("initial-exec"))) thread_local bool countedThread = false;
// Atomic because several threads may be marked at once. The wrappers add with relaxed order, since
// a count publishes no other data.
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};
std::atomic<uint64_t> lockAcquisitions{0};
std::atomic<uint64_t> blockingWaits{0};
std::atomic<uint64_t> throws{0};

using MutexFunction = int (*)(pthread_mutex_t*);

MutexFunction nextMutexFunction(std::atomic<MutexFunction>& cache, const char* name) noexcept
{
    // Threads that both find the cache empty look up the same name and store the same address, so
    // the second store changes nothing.
    auto function = cache.load(std::memory_order_acquire);
    if (function == nullptr) {
        // RTLD_NEXT starts the search after the object holding this code. A default search could
        // return the wrapper itself, which would then call itself without end.
        function = reinterpret_cast<MutexFunction>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

// The next definition of any other interposed function, looked up once.
template <typename Function>
Function nextDefinition(std::atomic<Function>& cache, const char* name) noexcept
{
    auto function = cache.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

inline void countBlockingWait() noexcept
{
    if (countedThread)
        blockingWaits.fetch_add(1, std::memory_order_relaxed);
}

// Constant-initialised, so a mutex locked by an early start-up constructor finds null here and
// triggers the lookup.
std::atomic<MutexFunction> libcMutexLock{nullptr};
std::atomic<MutexFunction> libcMutexTrylock{nullptr};

inline void countAllocation() noexcept
{
    if (countedThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace murmex::reliability {

// Sets a plain flag, not a depth: after marking twice, a single unmark stops the counting, so an
// inner CountedScope ends the outer one's counting too.
void markCountedThread(bool counted) noexcept { countedThread = counted; }

AudioThreadCounts countsSoFar() noexcept
{
    // Filled by position, so the order must match the fields of AudioThreadCounts; all are
    // uint64_t, and a swap would still compile. The five loads are separate, so the result is one
    // consistent picture only while no marked thread is running.
    return {allocations.load(), frees.load(), lockAcquisitions.load(), blockingWaits.load(), throws.load()};
}

// Leaves thread marks as they are. An event on a marked thread during the five stores may be kept
// or lost.
void resetCounts() noexcept
{
    allocations = 0;
    frees = 0;
    lockAcquisitions = 0;
    blockingWaits = 0;
    throws = 0;
}

} // namespace murmex::reliability

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* ptr, size_t size)
{
    // A resize counts as one allocation and never as a free, even if the block moves: malloc,
    // realloc, free on a marked thread gives 2 allocations and 1 free.
    countAllocation();
    return __libc_realloc(ptr, size);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** result, size_t alignment, size_t size)
{
    countAllocation();
    // Failure is reported through the return value, and *result is then left untouched. The
    // attempt has already been counted.
    void* ptr = __libc_memalign(alignment, size);
    if (ptr == nullptr)
        return ENOMEM;
    *result = ptr;
    return 0;
}

__attribute__((visibility("default"))) void free(void* ptr)
{
    // Freeing null releases nothing, so it isn't counted.
    if (ptr != nullptr && countedThread)
        frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(ptr);
}

__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (countedThread)
        lockAcquisitions.fetch_add(1, std::memory_order_relaxed);
    return nextMutexFunction(libcMutexLock, "pthread_mutex_lock")(mutex);
}

__attribute__((visibility("default"))) int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    // Counts attempts: a trylock that returns EBUSY still adds one.
    if (countedThread)
        lockAcquisitions.fetch_add(1, std::memory_order_relaxed);
    return nextMutexFunction(libcMutexTrylock, "pthread_mutex_trylock")(mutex);
}

// Each wait is counted, then forwarded to the next definition (libc's), found once at start-up so
// that the lookup's own allocations never land on a counted thread.
#define MURMEX_COUNTED_WAIT(name, signature, arguments)                                               \
    using name##Function = int(*) signature;                                                          \
    static std::atomic<name##Function> next_##name{nullptr};                                          \
    __attribute__((constructor)) static void resolve_##name() { nextDefinition(next_##name, #name); } \
    __attribute__((visibility("default"))) int name signature                                         \
    {                                                                                                 \
        countBlockingWait();                                                                          \
        return nextDefinition(next_##name, #name) arguments;                                          \
    }

// Each use defines a pointer type, a cache, a start-up constructor and the exported wrapper; for
// sem_wait the cache is next_sem_wait. The signature must match libc's, because the looked-up
// address is cast to it. A call counts once whether or not it really blocks, so sem_wait on a
// positive semaphore still adds one.
MURMEX_COUNTED_WAIT(pthread_rwlock_rdlock, (pthread_rwlock_t* lock), (lock))
MURMEX_COUNTED_WAIT(pthread_rwlock_wrlock, (pthread_rwlock_t* lock), (lock))
MURMEX_COUNTED_WAIT(pthread_cond_wait, (pthread_cond_t* condition, pthread_mutex_t* mutex), (condition, mutex))
MURMEX_COUNTED_WAIT(pthread_cond_timedwait, (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until),
                    (condition, mutex, until))
MURMEX_COUNTED_WAIT(pthread_cond_clockwait,
                    (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until),
                    (condition, mutex, clock, until))
MURMEX_COUNTED_WAIT(sem_wait, (sem_t* semaphore), (semaphore))
MURMEX_COUNTED_WAIT(sem_timedwait, (sem_t* semaphore, const struct timespec* until), (semaphore, until))
MURMEX_COUNTED_WAIT(nanosleep, (const struct timespec* duration, struct timespec* remaining), (duration, remaining))
MURMEX_COUNTED_WAIT(clock_nanosleep, (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining),
                    (clock, flags, duration, remaining))
#undef MURMEX_COUNTED_WAIT

// Counted before the C++ runtime's own throw takes over; it never returns.
using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));
static std::atomic<ThrowFunction> nextThrow{nullptr};
// Looked up at start-up for the same reason as the waits: a first throw on a marked thread should
// add to throws alone.
__attribute__((constructor)) static void resolveThrow() { nextDefinition(nextThrow, "__cxa_throw"); }

__attribute__((visibility("default"), noreturn)) void __cxa_throw(void* exception, std::type_info* type, void (*destructor)(void*))
{
    if (countedThread)
        throws.fetch_add(1, std::memory_order_relaxed);
    nextDefinition(nextThrow, "__cxa_throw")(exception, type, destructor);
    // ThrowFunction carries no noreturn, so this tells the compiler that control does not come
    // back from the call.
    __builtin_unreachable();
}

} // extern "C"
