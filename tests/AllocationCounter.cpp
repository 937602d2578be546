/*
 * Sends C allocation calls and global operator new through note(), which adds to a per-thread
 * total while counting is on, then on to glibc's allocator. Frees are not counted. Where the
 * replacements are compiled out, count() stays 0, so ask available() before relying on a zero.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_COUNT_ALLOCATIONS 0 // the sanitizers own the allocator
#elif defined(__GLIBC__)
#define VT_COUNT_ALLOCATIONS 1
#else
#define VT_COUNT_ALLOCATIONS 0
#endif

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

inline void note() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

CountAllocations::CountAllocations()
{
    // The total belongs to the thread, not the object: a nested counter restarts it, and its end
    // stops the outer one's counting too.
    allocations = 0;
    counting = true;
}

CountAllocations::~CountAllocations()
{
    counting = false;
}
long CountAllocations::count() const
{
    return allocations;
}
bool CountAllocations::available()
{
    return VT_COUNT_ALLOCATIONS != 0;
}

#if VT_COUNT_ALLOCATIONS
extern "C"
{
    // Calling malloc inside its own replacement would recurse; these names reach glibc directly.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        note();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        // Counts once even if the block shrinks or stays in place.
        note();
        return __libc_realloc (p, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        note();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }
}

void* operator new (std::size_t size)
{
    note();
    // Bypasses the malloc above, so one new counts once. Zero becomes 1 byte because malloc (0)
    // may return null, which would throw here.
    if (void* p = __libc_malloc (size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
#endif
