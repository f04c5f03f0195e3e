// cloud_review_import_bench [--events N]: imports one device's review-event log of about 64 MiB
// (300,000 events by default) from a cached copy through the cloud workspace's review-event
// store, against recording the same events into an index directly, and prints the interface
// thread's longest stall during the import as a share of the import's time.
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "foundation/mk_async.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_log_codec.h"
#include "support/mk_fake_cloud_runtime_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// With the default 300,000 events this gives 150 batches; a smaller value means more, shorter
// batches for the same events.
constexpr int kReviewImportBatchEvents = 2000;

double reviewImportSeconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// `count` events of distinct cards over the last day, cut into batches of one log.
QList<MkReviewEventBatch> reviewImportBatches(int count, const MkDateTime &now)
{
    QList<MkReviewEventBatch> batches;
    QList<SrsReviewEvent> events;
    const QString path = QStringLiteral("notes/a fairly long folder name/and a note with long name.md");
    for (int number = 0; number < count; ++number) {
        // Each event lies a quarter of a second before the one built just before it, so event 4 is
        // one second before `now`. The default count reaches back 75,000 seconds, under 21 hours;
        // more than 345,600 events would reach past one day.
        const MkDateTime at = now.addMicroseconds(-qint64(number) * 250'000);
        // The remainders vary the values from event to event while keeping every run alike: the
        // second time, for instance, falls 1 to 30 days after the first.
        events.append(SrsReviewEvent(QStringLiteral("card-%1-%2").arg(number).arg(number * 7919),
                                     path, at, at.addSeconds(86400 * (1 + number % 30)),
                                     number % 5, QStringLiteral("fsrs-6"),
                                     {double(1 + number % 4), 2.5 + (number % 10) / 10.0,
                                      3.25 + (number % 7), 0.125 * (number % 9)}));
        // The second condition closes the last batch even when it is short: 4,500 events give
        // batches of 2000, 2000 and 500. A count of zero never enters the loop and returns no
        // batches.
        if (events.size() == kReviewImportBatchEvents || number + 1 == count) {
            // A clock standing at `now` is handed to every batch, so the time it gives does not
            // depend on how long the building takes.
            const MkManualClock clock(now);
            batches.append(MkReviewEventBatch::fromEvents(events, clock));
            events.clear();
        }
    }
    return batches;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int eventCount = 300'000;
    const QStringList arguments = application.arguments();
    const qsizetype eventsFlag = arguments.indexOf(QStringLiteral("--events"));
    // A flag given last, with no value after it, leaves the default count in place.
    if (eventsFlag >= 0 && eventsFlag + 1 < arguments.size()) {
        eventCount = arguments[eventsFlag + 1].toInt();
    }
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("cache"))) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const MkDateTime now = MkClock::system().now().toUtc();
    const QList<MkReviewEventBatch> batches = reviewImportBatches(eventCount, now);
    QByteArray log;
    QList<SrsReviewEvent> allEvents;
    // The log and the flat list come from the same batches, so both sides of the comparison get
    // the same events in the same order.
    for (const MkReviewEventBatch &batch : batches) {
        log += MkReviewEventLogCodec::batchLine(batch);
        allEvents.append(batch.events());
    }
    const QString logPath = folder.filePath(QStringLiteral("cache/log"));
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size()) {
        std::fprintf(stderr, "could not write the log\n");
        return 1;
    }
    // QFile buffers its writes, so closing it here pushes the rest of the log out before the
    // import reads the path.
    file.close();
    std::printf("%-58s %9.1f MiB\n", "device log", double(log.size()) / 1048576.0);
    std::printf("%-58s %9lld\n", "events", static_cast<long long>(allEvents.size()));

    // Baseline: the same events recorded straight into an index.
    std::unique_ptr<SearchIndex> raw = SearchIndex::openAtPath(folder.filePath(QStringLiteral("raw.sqlite")));
    QElapsedTimer timer;
    // Opening the index stays outside the measured time; only the recording call is timed.
    timer.start();
    raw->recordSrsReviewEvents(allEvents);
    const double rawSeconds = reviewImportSeconds(timer);
    raw->dispose();

    MkFakeCloudRuntimeClient runtime(QStringLiteral("bench"), folder.filePath(QStringLiteral("cache")));
    MkCloudReviewEventFileSnapshot snapshot;
    snapshot.itemId = QStringLiteral("log");
    snapshot.itemName = QStringLiteral("log.jsonl");
    snapshot.revisionToken = QStringLiteral("r1");
    // The scan result names the log written above as the cached copy, in the same folder the fake
    // runtime was given.
    snapshot.cachePath = logPath;
    snapshot.isClientLog = true;
    MkCloudReviewEventScanResult scan;
    scan.files = {snapshot};
    runtime.setReviewEventScan(scan);
    MkCloudRuntimeReviewEventStore store(QStringLiteral("bench"), runtime);
    // The import gets a database of its own, since the first one already holds these events.
    std::unique_ptr<SearchIndex> imported =
        SearchIndex::openAtPath(folder.filePath(QStringLiteral("imported.sqlite")));

    // The interface thread's longest stall: the widest gap between two runs of a 0 ms timer.
    qint64 longestStallNanoseconds = 0;
    QElapsedTimer stepClock;
    QTimer ticker;
    // A zero interval fires once per pass of the event loop, so a gap covers whatever else held
    // the loop. Gaps of 3, 40 and 5 ms leave 40 ms as the result.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallNanoseconds = std::max(longestStallNanoseconds, stepClock.nsecsElapsed());
        stepClock.restart();
    });
    // The clock must run before the first tick reads it, because the elapsed time of an unstarted
    // QElapsedTimer is undefined.
    stepClock.start();
    ticker.start();
    timer.restart();
    const MkCloudReviewEventImportResult result = mkWaitFor(store.importAll(*imported));
    const double importSeconds = reviewImportSeconds(timer);
    // The stretch after the last tick is added by hand. If the loop never got a turn, this line
    // alone reports the whole import as one stall.
    longestStallNanoseconds = std::max(longestStallNanoseconds, stepClock.nsecsElapsed());
    ticker.stop();
    imported->dispose();
    // Times are printed only when every event was counted and no file failed, as an import that
    // skipped work would look too fast.
    if (result.eventCount != allEvents.size() || result.failedFileCount != 0) {
        std::fprintf(stderr, "the import recorded %d of %lld events, %d files failed\n",
                     result.eventCount, static_cast<long long>(allEvents.size()),
                     result.failedFileCount);
        return 1;
    }

    const double longestStallSeconds = double(longestStallNanoseconds) / 1e9;
    std::printf("%-58s %9.3f s\n", "raw recordSrsReviewEvents (baseline)", rawSeconds);
    std::printf("%-58s %9.3f s\n", "import of the device log", importSeconds);
    // An import of 3 s against a baseline of 2 s prints 1.50. The goals are only printed; missing
    // one does not change the exit code.
    std::printf("%-58s %9.2f (goal <= 2.0)\n", "import against the baseline", importSeconds / rawSeconds);
    std::printf("%-58s %9.3f s\n", "longest interface-thread stall", longestStallSeconds);
    std::printf("%-58s %9.3f (goal <= 0.1)\n", "longest stall against the import",
                longestStallSeconds / importSeconds);
    return 0;
}
