// The interposed allocation and lock functions behind AudioThreadCounter.h. The allocators forward
// to glibc's own implementation, which glibc exports under __libc_* names; the mutex functions find
// the next definition (libc's) with dlsym on first use.
#include "AudioThreadCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace {

// initial-exec: the executable's own TLS block, readable inside malloc without any allocation.
__attribute__((tls_model("initial-exec"))) thread_local bool countedThread = false;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};
std::atomic<uint64_t> lockAcquisitions{0};

using MutexFunction = int (*)(pthread_mutex_t*);

MutexFunction nextMutexFunction(std::atomic<MutexFunction>& cache, const char* name) noexcept
{
    auto function = cache.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<MutexFunction>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<MutexFunction> libcMutexLock{nullptr};
std::atomic<MutexFunction> libcMutexTrylock{nullptr};

inline void countAllocation() noexcept
{
    if (countedThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace murmex::reliability {

void markCountedThread(bool counted) noexcept { countedThread = counted; }

AudioThreadCounts countsSoFar() noexcept
{
    return {allocations.load(), frees.load(), lockAcquisitions.load()};
}

void resetCounts() noexcept
{
    allocations = 0;
    frees = 0;
    lockAcquisitions = 0;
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
    void* ptr = __libc_memalign(alignment, size);
    if (ptr == nullptr)
        return ENOMEM;
    *result = ptr;
    return 0;
}

__attribute__((visibility("default"))) void free(void* ptr)
{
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
    if (countedThread)
        lockAcquisitions.fetch_add(1, std::memory_order_relaxed);
    return nextMutexFunction(libcMutexTrylock, "pthread_mutex_trylock")(mutex);
}

} // extern "C"
