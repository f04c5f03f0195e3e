// cloud_index_bench [--entries N] [--notes M]: the cloud index's full passes over the fake sync
// worker (N remote entries, M of them notes of about 10 KB; 20,000 and 2,000 by default; no pause
// between notes) against the local workspace index doing the same work on the same tree written
// to disk: the first pass against a rebuild, the unchanged second pass against an unchanged full
// synchronisation. Also prints the longest step the interface thread ran during the first pass,
// the manifest bytes each pass writes, 1,000 path lookups against one manifest decode, and the
// content worker's time per note against the same upserts on one open connection.
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "foundation/mk_async.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "support/mk_fake_cloud_runtime_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Measures a cloud index controller against a local index over the same generated tree and prints
// pairs of times with their ratio. The local rebuild and sync run first as baselines; the
// controller then works through the fake runtime, once with an empty index and once with nothing
// changed. The stages have to keep their order, since the unchanged pass, the manifest count and
// the lookups rely on what earlier passes stored. The model is a stub that names the cloud
// workspace and ignores every update.
class CloudIndexBenchModel : public NoteSearchWorkspaceModel
{
public:
    std::optional<MkWorkspaceConfig> activeLocalWorkspace() const override { return std::nullopt; }
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const override { return cloud; }
    // The interface returns a reference, so an empty member has to back it; a temporary list would
    // dangle.
    const QList<MkWorkspaceConfig> &localWorkspaces() const override { return m_none; }
    std::optional<QString> searchRootDirectory() const override { return std::nullopt; }
    void setFullTextSearchIndex(std::shared_ptr<SearchIndex>) override {}
    void setFullTextIndexing(bool) override {}
    void setFullTextIndexScanCount(const std::optional<qint64> &) override {}
    void refreshTodoData() override {}
    void refreshSearchResults() override {}

    // Empty until main sets it, before the controller is built, to the same workspace that is
    // later passed to start().
    std::optional<MkCloudWorkspaceConfig> cloud;

private:
    QList<MkWorkspaceConfig> m_none;
};

// The number alone decides the text, so the content stage can generate a note again instead of
// keeping it. Note 1 starts with token7919 and token7920, and the modulo holds the vocabulary to
// 50,000 tokens. The loop ends with the word that reaches 10,000 bytes; a word adds at most 16
// bytes and a line break one more, so a note has 10,000 to 10,016 bytes.
QByteArray cloudIndexBenchNote(int number)
{
    QByteArray text = "# Note " + QByteArray::number(number) + "\n\n";
    int word = 0;
    while (text.size() < 10'000) {
        text += "token" + QByteArray::number((number * 7919 + word) % 50'000) + " text ";
        if (++word % 12 == 0) {
            text += "\n";
        }
    }
    return text;
}

// A short write counts as a failure too. The run ends there, because a file missing on disk would
// leave the two sides with different work.
void cloudIndexBenchWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        std::exit(1);
    }
}

double cloudIndexBenchSeconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Wraps the future in a task that mkWaitFor can run. It is passed as a parameter because a
// coroutine frame keeps its own copy of parameters, while a capture would live only in the lambda
// object.
void cloudIndexBenchAwait(const QFuture<void> &future)
{
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(future));
}

// A ratio above 1 means the measured side is slower: 3 s against 2 s prints 1.50. A baseline of
// zero prints 0.00 instead of dividing by it.
void cloudIndexBenchRatio(const char *what, double measured, double baseline, const char *goal)
{
    std::printf("%-58s %9.3f s  baseline %9.3f s  ratio %6.2f  (goal %s)\n", what, measured,
                baseline, baseline > 0 ? measured / baseline : 0.0, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Line buffering shows each figure as soon as it is known, even when the output goes to a
    // pipe, which would otherwise be fully buffered.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int entries = 20'000;
    int notes = 2'000;
    const QStringList arguments = application.arguments();
    // Arguments are read as pairs of flag and value; an unknown flag is skipped together with its
    // value, and a flag without a value at the end is ignored.
    for (qsizetype position = 1; position + 1 < arguments.size(); position += 2) {
        if (arguments[position] == QLatin1String("--entries")) {
            entries = arguments[position + 1].toInt();
        } else if (arguments[position] == QLatin1String("--notes")) {
            notes = arguments[position + 1].toInt();
        }
    }
    // The defaults give 2,000 folders, 2,000 notes and 16,000 other files. At least one folder is
    // kept because the paths below are spread by a modulo over this count.
    const int folders = std::max(1, entries / 10);
    // When folders and notes already exceed the requested entries, there are no other files and
    // the tree is larger than asked: 1,000 entries with 2,000 notes make 100 + 2,000 = 2,100.
    // Later totals therefore add up the three counts instead of using entries.
    const int others = std::max(0, entries - folders - notes);

    QTemporaryDir temporary;
    const QString cacheFolder = temporary.filePath(QStringLiteral("cache"));
    const QString diskRoot = temporary.filePath(QStringLiteral("disk"));
    QDir().mkpath(cacheFolder);
    QDir().mkpath(diskRoot);

    // One tree, twice: in the fake worker and on disk.
    MkFakeCloudRuntimeClient runtime(QStringLiteral("bench"), cacheFolder);
    const MkDateTime modifiedAt = *MkDateTime::utc(2024, 3, 5, 8, 9, 10);
    QStringList notePaths;
    for (int folder = 0; folder < folders; ++folder) {
        const QString folderPath = QStringLiteral("Folder %1").arg(folder);
        runtime.putFolder(folderPath, QStringLiteral("folder-%1").arg(folder), std::nullopt, modifiedAt);
        QDir(diskRoot).mkpath(folderPath);
    }
    for (int note = 0; note < notes; ++note) {
        const QString path = QStringLiteral("Folder %1/note-%2.md").arg(note % folders).arg(note);
        const QByteArray bytes = cloudIndexBenchNote(note);
        runtime.putFile(path, QStringLiteral("note-%1").arg(note), bytes,
                        QStringLiteral("etag-%1").arg(note), modifiedAt);
        cloudIndexBenchWrite(QDir(diskRoot).filePath(path), bytes);
        notePaths.append(path);
    }
    for (int other = 0; other < others; ++other) {
        const QString path = QStringLiteral("Folder %1/file-%2.txt").arg(other % folders).arg(other);
        runtime.putFile(path, QStringLiteral("file-%1").arg(other), "data",
                        QStringLiteral("tag-%1").arg(other), modifiedAt);
        cloudIndexBenchWrite(QDir(diskRoot).filePath(path), "data");
    }
    std::printf("%d entries: %d folders, %d notes of about 10 KB, %d other files\n",
                folders + notes + others, folders, notes, others);

    // The local index over the same tree on disk.
    const std::unique_ptr<SearchIndex> local =
        SearchIndex::openAtPath(temporary.filePath(QStringLiteral("local.sqlite")));
    QElapsedTimer timer;
    timer.start();
    mkWaitFor(local->rebuildDirectory(diskRoot));
    const double rebuildSeconds = cloudIndexBenchSeconds(timer);
    timer.restart();
    // Nothing on disk has changed since the rebuild, so this is the cost of finding that out, the
    // baseline for the controller's second pass.
    mkWaitFor(local->syncDirectory(diskRoot, {}));
    const double unchangedSyncSeconds = cloudIndexBenchSeconds(timer);
    local->dispose();

    CloudIndexBenchModel model;
    const MkCloudWorkspaceConfig workspace(QStringLiteral("bench"), QStringLiteral("dropbox"),
                                           QStringLiteral("bench"), QStringLiteral("someone"),
                                           QStringLiteral("account"), QStringLiteral("root"),
                                           QStringLiteral("/"));
    model.cloud = workspace;
    // Shared, because the controller is handed the index while the callback below and the later
    // stages still use it.
    std::shared_ptr<SearchIndex> cloud(
        SearchIndex::openAtPath(temporary.filePath(QStringLiteral("cloud.sqlite"))));
    bool countManifestBytes = false;
    qint64 manifestBytes = 0;
    // The controller is declared after the runtime, the model and the index that its arguments
    // refer to, so it is destroyed before them.
    MkCloudIndexController controller(
        // The runtime lives on this stack for the whole run: the share owns nothing.
        [&runtime]() {
            return std::shared_ptr<MkCloudRuntimeClient>(std::shared_ptr<void>(), &runtime);
        },
        model,
        [&] {
            // Reading the manifest back is costly, so the flag keeps it out of the timed passes.
            // Each call adds the full stored size: two calls with a 3 MB manifest count as 6 MB.
            if (countManifestBytes) {
                manifestBytes += cloud->metadataValue(MkCloudIndexController::kManifestKey)
                                     .value_or(QString())
                                     .toUtf8()
                                     .size();
            }
        },
        [] { return QList<WorkspaceIndexExcludeRule>(); }, std::chrono::milliseconds(0));

    // The interface thread's longest step: the widest gap between two runs of a 0 ms timer.
    qint64 longestStepNanoseconds = 0;
    QElapsedTimer stepClock;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // With runs at 0, 2 and 31 ms the longest step is 29 ms, the time in which this thread
        // could not get back to its event loop.
        longestStepNanoseconds = std::max(longestStepNanoseconds, stepClock.nsecsElapsed());
        stepClock.restart();
    });

    // The clock starts before the timer and the pass, so the gap up to the first tick is counted
    // as well.
    stepClock.start();
    ticker.start();
    timer.restart();
    cloudIndexBenchAwait(controller.start(cloud, workspace));
    const double firstPassSeconds = cloudIndexBenchSeconds(timer);
    ticker.stop();
    timer.restart();
    // Same index and workspace as before, so this pass meets the manifest that the first one
    // stored. The ticker is already stopped and adds nothing to the time.
    cloudIndexBenchAwait(controller.start(cloud, workspace));
    const double secondPassSeconds = cloudIndexBenchSeconds(timer);

    cloudIndexBenchRatio("first pass against a local rebuild", firstPassSeconds, rebuildSeconds,
                         "<= 2.0");
    cloudIndexBenchRatio("unchanged second pass against an unchanged full sync", secondPassSeconds,
                         unchangedSyncSeconds, "<= 1.5");
    std::printf("%-58s %9.3f ms\n", "longest interface-thread step in the first pass",
                static_cast<double>(longestStepNanoseconds) / 1e6);

    // Manifest bytes: a rebuild (which clears the index and runs a first pass) and an unchanged
    // pass, reading back every save.
    countManifestBytes = true;
    manifestBytes = 0;
    cloudIndexBenchAwait(controller.rebuild());
    const qint64 firstPassManifestBytes = manifestBytes;
    // The first total has been copied out; the reset lets the unchanged pass be counted alone.
    manifestBytes = 0;
    cloudIndexBenchAwait(controller.start(cloud, workspace));
    const qint64 secondPassManifestBytes = manifestBytes;
    countManifestBytes = false;
    std::printf("%-58s %9.1f MB first pass, %.1f MB unchanged pass\n", "manifest bytes written",
                static_cast<double>(firstPassManifestBytes) / 1e6,
                static_cast<double>(secondPassManifestBytes) / 1e6);

    // Lookups against one decode of the stored manifest.
    const QString stored = cloud->metadataValue(MkCloudIndexController::kManifestKey).value_or(QString());
    timer.restart();
    const CloudManifest decoded = decodeCloudManifest(stored);
    const double decodeSeconds = cloudIndexBenchSeconds(timer);
    int found = 0;
    timer.restart();
    // The paths are reused in turn when there are fewer than 1,000 notes: with 500, each is looked
    // up twice. Each hit adds 1 to the count, which is checked below.
    for (int lookup = 0; lookup < 1000; ++lookup) {
        found += controller.indexedItemForPath(notePaths[lookup % notePaths.size()]).has_value();
    }
    const double lookupSeconds = cloudIndexBenchSeconds(timer);
    cloudIndexBenchRatio("1,000 indexedItemForPath calls against one manifest decode",
                         lookupSeconds, decodeSeconds, "<= 2.0");
    // The figures mean something only if the passes indexed the whole tree: every lookup must hit,
    // and the manifest must hold folders and other files as well as notes, 20,000 entries by
    // default.
    if (found != 1000 || decoded.size() != folders + notes + others) {
        std::fprintf(stderr, "lookups found %d of 1000, manifest holds %lld entries\n", found,
                     static_cast<long long>(decoded.size()));
        return 1;
    }

    // The content worker per note against the same upserts on one open connection.
    const int sample = std::min(notes, 200);
    const QString root = MkCloudIndexController::logicalRoot(QStringLiteral("bench"));
    timer.restart();
    for (int note = 0; note < sample; ++note) {
        // The worker gets the path of the database, while the loop below writes through the index
        // that is already open. Text, time, path, root and the last argument are the same in both,
        // and both generate the note inside the timer, so that cost falls on each side alike.
        mkWaitFor(MkCloudIndexController::indexContentInWorker(
            cloud->databasePath(), QString::fromUtf8(cloudIndexBenchNote(note)), modifiedAt,
            *MkCloudIndexController::logicalPath(QStringLiteral("bench"), notePaths[note]), root,
            10'000));
    }
    const double workerSeconds = cloudIndexBenchSeconds(timer) / sample;
    timer.restart();
    for (int note = 0; note < sample; ++note) {
        cloud->upsertMarkdownContent(
            QString::fromUtf8(cloudIndexBenchNote(note)), modifiedAt,
            *MkCloudIndexController::logicalPath(QStringLiteral("bench"), notePaths[note]), root,
            10'000);
    }
    const double connectionSeconds = cloudIndexBenchSeconds(timer) / sample;
    cloudIndexBenchRatio("content worker per note against one open connection", workerSeconds,
                         connectionSeconds, "<= 2.0");
    // The controller is stopped before the index it was working on is disposed of.
    controller.stop();
    cloud->dispose();
    return 0;
}
