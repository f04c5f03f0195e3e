#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include <sys/stat.h>

// The files this process flushed lately, by device, inode, length and modification time. A
// second name for one of them that nobody wrote since shares content that is durable already.
class MkFlushedFiles
{
public:
    static constexpr std::size_t kRemembered = 16;

    // Remembers the file as it is now; the oldest of a full list is forgotten.
    void record(const struct stat &status);
    bool holds(const struct stat &status) const;

    // The list of every safe replacement of this process.
    static MkFlushedFiles &ofProcess();

private:
    struct Flushed
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        bool used = false;
    };

    mutable std::mutex m_mutex;
    std::array<Flushed, kRemembered> m_files {};
    std::size_t m_next = 0;
};
