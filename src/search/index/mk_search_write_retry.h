#pragma once

#include <chrono>
#include <functional>

// How writes of a search index wait out another connection's lock. The defaults are the
// program's; tests shorten them and record the sleeps instead of taking them.
struct SearchIndexRetryPolicy
{
    static constexpr int kBeginAttempts = 4;
    static constexpr int kMetadataAttempts = 6;

    // SQLite's own wait inside each statement.
    std::chrono::milliseconds busyTimeout{5000};
    // Between attempts of "BEGIN IMMEDIATE;".
    std::chrono::milliseconds writeRetryDelay{350};
    // Between attempts of a metadata write.
    std::chrono::milliseconds metadataRetryDelay{500};
    // Blocks the calling thread; none sleeps for real.
    std::function<void(std::chrono::milliseconds)> sleep;

    void wait(std::chrono::milliseconds delay) const;
};

class MkSqliteDatabase;

// Runs the body of an open transaction and commits it; when the body or the commit fails, rolls
// back and raises the first error.
void commitSearchTransaction(MkSqliteDatabase &database, const std::function<void()> &body);

// Whether a primary SQLite code means another connection holds a lock (busy or locked).
bool isSearchIndexLockBusy(int primaryCode);
