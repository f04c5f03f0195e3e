#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct cmark_mem;

// A pool allocator for one parse with libcmark-gfm. The parser allocates and frees a node, a
// buffer or a list cell at nearly every character it reads, and the system allocator spends
// much of a parse sorting those small chunks; here each size has a list of freed chunks, reused
// latest first. Larger allocations, a block's text for one, go to the system allocator and are
// listed. When the pool dies, all of its memory goes back at once, so a syntax tree and parser
// made from it need not be freed one node at a time.
//
// cmark_mem's functions take no context, so the pool serves the thread it is installed on: from
// the Installation's construction until it dies, memory() allocates from it. Nothing it handed
// out may be used after it dies. A node that an extension adds must come from the same memory:
// libcmark-gfm gives a node only children of its own allocator.
class MkCmarkMemoryPool
{
public:
    static constexpr std::size_t kLargestPooledAllocation = 512;

    MkCmarkMemoryPool();
    ~MkCmarkMemoryPool();
    MkCmarkMemoryPool(const MkCmarkMemoryPool &) = delete;
    MkCmarkMemoryPool &operator=(const MkCmarkMemoryPool &) = delete;

    class Installation
    {
    public:
        explicit Installation(MkCmarkMemoryPool &pool);
        ~Installation();
        Installation(const Installation &) = delete;
        Installation &operator=(const Installation &) = delete;

    private:
        MkCmarkMemoryPool *m_previous;
    };

    // The allocator of the pool installed on this thread.
    static cmark_mem *memory();

    void *allocate(std::size_t size);
    void *allocateFromSystem(std::size_t size, bool zeroed);
    void *reallocate(void *pointer, std::size_t size);
    void release(void *pointer);

private:
    struct SystemLinks
    {
        SystemLinks *previous;
        SystemLinks *next;
    };

    void *adoptSystemChunk(SystemLinks *links, std::size_t size);
    SystemLinks *unlinkSystemChunk(void *pointer);

    static constexpr std::size_t kSizeClasses =
        kLargestPooledAllocation / alignof(std::max_align_t) + 1;

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::size_t m_blockUsed = 0;
    // Freed chunks of each size (a multiple of the alignment), linked through their first bytes.
    void *m_freeLists[kSizeClasses] = {};
    SystemLinks *m_systemChunks = nullptr;
};
