/*
 * Keeps a ring of recently flushed file states behind one mutex, which record() fills and holds()
 * searches.
 */
#include "filesystem/mk_flushed_files.h"

void MkFlushedFiles::record(const struct stat &status)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_files[m_next] = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, true};
    // After slot 15 comes slot 0, by then the oldest entry.
    m_next = (m_next + 1) % m_files.size();
}

bool MkFlushedFiles::holds(const struct stat &status) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Flushed &file : m_files) {
        // A slot never filled is all zeroes; the used flag keeps it from counting as a file.
        if (file.used && file.device == status.st_dev && file.inode == status.st_ino
            && file.size == status.st_size && file.modified.tv_sec == status.st_mtim.tv_sec
            && file.modified.tv_nsec == status.st_mtim.tv_nsec) {
            return true;
        }
    }
    return false;
}

MkFlushedFiles &MkFlushedFiles::ofProcess()
{
    static MkFlushedFiles files;
    return files;
}
