/*
 * Holds the wait between attempts, the test for lock errors, and the commit or rollback that ends
 * a transaction already begun.
 */
#include "search/mk_search_write_retry.h"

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
    // Expects the primary code: an extended one such as 261 (5 + 256) matches neither.
    constexpr int kSqliteBusy = 5;
    constexpr int kSqliteLocked = 6;
    return primaryCode == kSqliteBusy || primaryCode == kSqliteLocked;
}

void commitSearchTransaction(MkSqliteDatabase &database, const std::function<void()> &body)
{
    try {
        body();
        // Inside the try, so a failed COMMIT is rolled back too.
        database.exec(QStringLiteral("COMMIT;"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            database.exec(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // The first error is the one the caller needs.
        }
        std::rethrow_exception(error);
    }
}
