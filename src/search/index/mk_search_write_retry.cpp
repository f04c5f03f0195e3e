/*
 * Supplies the pause, the lock test and the commit step that writers of the index share.
 */
#include "search/index/mk_search_write_retry.h"

#include "foundation/mk_sqlite_database.h"

#include <thread>

void SearchIndexRetryPolicy::wait(std::chrono::milliseconds delay) const
{
    if (sleep) {
        sleep(delay);
    } else {
        std::this_thread::sleep_for(delay);
    }
}

bool isSearchIndexLockBusy(int primaryCode)
{
    // These are primary codes; an extended one such as 261 (busy, in recovery) would not match.
    constexpr int kSqliteBusy = 5;
    constexpr int kSqliteLocked = 6;
    return primaryCode == kSqliteBusy || primaryCode == kSqliteLocked;
}

void commitSearchTransaction(MkSqliteDatabase &database, const std::function<void()> &body)
{
    mkCommitOrRollBack(database, body);
}
