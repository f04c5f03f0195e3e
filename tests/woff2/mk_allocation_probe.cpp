#include "woff2/mk_allocation_probe.h"

#include "support/mk_address_sanitizer.h"

#include <atomic>

namespace {

std::atomic<bool> probing {false};
std::atomic<std::size_t> largestRequest {0};

[[maybe_unused]] void note(std::size_t size)
{
    if (!probing.load(std::memory_order_relaxed)) {
        return;
    }
    std::size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
}

} // namespace

// AddressSanitizer brings its own allocator, which a second malloc would bypass.
#if defined(__GLIBC__) && !defined(MK_ADDRESS_SANITIZER)

// glibc's own entry points; the definitions below take the place of the public ones for the
// whole process, libraries included.
extern "C" {
void *__libc_malloc(std::size_t size) noexcept;
void *__libc_calloc(std::size_t count, std::size_t size) noexcept;
void *__libc_realloc(void *pointer, std::size_t size) noexcept;

void *malloc(std::size_t size) noexcept
{
    note(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept
{
    note(count * size);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept
{
    note(size);
    return __libc_realloc(pointer, size);
}
}

bool MkAllocationProbe::supported()
{
    return true;
}

#else

bool MkAllocationProbe::supported()
{
    return false;
}

#endif

MkAllocationProbe::MkAllocationProbe()
{
    largestRequest.store(0);
    probing.store(true);
}

MkAllocationProbe::~MkAllocationProbe()
{
    probing.store(false);
}

std::size_t MkAllocationProbe::largest() const
{
    return largestRequest.load();
}
