/*
 * Supplies libcmark-gfm with memory from a pool: small chunks are cut from 64 KiB blocks and
 * reused through free lists by size, larger ones come from the system allocator and hang in a
 * linked list. The library's callbacks take no pool argument, so they use the one installed on the
 * current thread. An Installation must therefore be alive during every call, and a chunk must be
 * resized or freed under the pool that gave it. The header before each chunk tells which of the
 * two ways it came.
 */
#include "editor/note_export/html/mk_cmark_memory_pool.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Null until an Installation sets it; being per thread, it lets threads work with separate pools.
thread_local MkCmarkMemoryPool *installedCmarkPool = nullptr;

// Below the system allocator's threshold for mapping memory of its own, so a block of a later
// parse reuses warm memory instead of faulting in fresh pages.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kAlignment = alignof(std::max_align_t);
// Each chunk is preceded by its capacity and whether the system allocator holds it; a chunk of
// the system allocator also by its links in the pool's list of them.
constexpr std::size_t kHeader = kAlignment;
constexpr std::size_t kSystemLinks = kAlignment;

struct ChunkHeader
{
    std::size_t capacity;
    bool fromSystem;
};
static_assert(sizeof(ChunkHeader) <= kHeader);

// With an alignment of 16, sizes 0 to 16 give 16 and 17 gives 32. A size of zero still yields room
// for the free list's link. The mask relies on the alignment being a power of two.
std::size_t roundedUp(std::size_t size)
{
    return (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
}

ChunkHeader &headerOf(void *pointer)
{
    return *reinterpret_cast<ChunkHeader *>(static_cast<std::byte *>(pointer) - kHeader);
}

// As libcmark-gfm's own allocator does, running out of memory ends the process.
void *checked(void *pointer)
{
    if (!pointer) {
        std::abort();
    }
    return pointer;
}

void *poolCalloc(std::size_t count, std::size_t size)
{
    // Limiting the product to half the range also keeps the later additions of header and links
    // from wrapping.
    if (size != 0 && count > (std::size_t(-1) / 2) / size) {
        std::abort();
    }
    const std::size_t bytes = count * size;
    if (bytes > MkCmarkMemoryPool::kLargestPooledAllocation) {
        return installedCmarkPool->allocateFromSystem(bytes, true);
    }
    void *pointer = installedCmarkPool->allocate(bytes);
    // A chunk from a free list still holds old data and its link.
    std::memset(pointer, 0, bytes);
    return pointer;
}

void *poolRealloc(void *pointer, std::size_t size)
{
    return installedCmarkPool->reallocate(pointer, size);
}

void poolFree(void *pointer)
{
    installedCmarkPool->release(pointer);
}

cmark_mem poolMemory{poolCalloc, poolRealloc, poolFree};

} // namespace

MkCmarkMemoryPool::MkCmarkMemoryPool() = default;

MkCmarkMemoryPool::~MkCmarkMemoryPool()
{
    while (m_systemChunks) {
        SystemLinks *links = m_systemChunks;
        // The next link is read before its chunk is freed.
        m_systemChunks = links->next;
        std::free(links);
    }
}

MkCmarkMemoryPool::Installation::Installation(MkCmarkMemoryPool &pool)
    : m_previous(installedCmarkPool)
{
    installedCmarkPool = &pool;
}

MkCmarkMemoryPool::Installation::~Installation()
{
    // Installations nest, so they must end in reverse order.
    installedCmarkPool = m_previous;
}

cmark_mem *MkCmarkMemoryPool::memory()
{
    return &poolMemory;
}

void *MkCmarkMemoryPool::allocate(std::size_t size)
{
    const std::size_t capacity = roundedUp(size);
    // A freed chunk stores the link to the next one in its own first bytes. At an alignment of 16,
    // a request for 40 bytes becomes 48 and uses list 3.
    void *&freed = m_freeLists[capacity / kAlignment];
    if (freed) {
        void *pointer = freed;
        freed = *static_cast<void **>(pointer);
        return pointer;
    }
    // A chunk never spans blocks; the unused tail of the old block is given up.
    if (m_blocks.empty() || kBlockSize - m_blockUsed < kHeader + capacity) {
        void *block = checked(new (std::nothrow) std::byte[kBlockSize]);
        m_blocks.emplace_back(static_cast<std::byte *>(block));
        m_blockUsed = 0;
    }
    void *pointer = m_blocks.back().get() + m_blockUsed + kHeader;
    m_blockUsed += kHeader + capacity;
    headerOf(pointer) = {capacity, false};
    return pointer;
}

void *MkCmarkMemoryPool::allocateFromSystem(std::size_t size, bool zeroed)
{
    const std::size_t total = kSystemLinks + kHeader + size;
    void *start = checked(zeroed ? std::calloc(1, total) : std::malloc(total));
    return adoptSystemChunk(static_cast<SystemLinks *>(start), size);
}

void *MkCmarkMemoryPool::adoptSystemChunk(SystemLinks *links, std::size_t size)
{
    links->previous = nullptr;
    links->next = m_systemChunks;
    if (m_systemChunks) {
        m_systemChunks->previous = links;
    }
    m_systemChunks = links;
    // The layout is links, header, data, so the links' address is the one that free and realloc
    // need.
    void *pointer = reinterpret_cast<std::byte *>(links) + kSystemLinks + kHeader;
    headerOf(pointer) = {size, true};
    return pointer;
}

MkCmarkMemoryPool::SystemLinks *MkCmarkMemoryPool::unlinkSystemChunk(void *pointer)
{
    auto *links = reinterpret_cast<SystemLinks *>(static_cast<std::byte *>(pointer) - kHeader
                                                  - kSystemLinks);
    if (links->previous) {
        links->previous->next = links->next;
    } else {
        m_systemChunks = links->next;
    }
    if (links->next) {
        links->next->previous = links->previous;
    }
    return links;
}

void *MkCmarkMemoryPool::reallocate(void *pointer, std::size_t size)
{
    if (!pointer) {
        return poolMemory.calloc(1, size);
    }
    if (headerOf(pointer).fromSystem) {
        // Unlinked first, because realloc may move the chunk and leave its neighbours pointing at
        // the old address.
        SystemLinks *links = unlinkSystemChunk(pointer);
        void *moved = checked(std::realloc(links, kSystemLinks + kHeader + size));
        return adoptSystemChunk(static_cast<SystemLinks *>(moved), size);
    }
    const std::size_t capacity = headerOf(pointer).capacity;
    if (size <= capacity) {
        return pointer;
    }
    void *moved = size > kLargestPooledAllocation ? allocateFromSystem(size, false)
                                                  : allocate(size);
    // The whole old capacity is copied, which fits because the new size is larger.
    std::memcpy(moved, pointer, capacity);
    release(pointer);
    return moved;
}

void MkCmarkMemoryPool::release(void *pointer)
{
    if (!pointer) {
        return;
    }
    if (headerOf(pointer).fromSystem) {
        std::free(unlinkSystemChunk(pointer));
        return;
    }
    // The capacity was stored rounded, so this finds the same list that allocate takes from. The
    // block itself is kept.
    void *&freed = m_freeLists[headerOf(pointer).capacity / kAlignment];
    *static_cast<void **>(pointer) = freed;
    freed = pointer;
}
