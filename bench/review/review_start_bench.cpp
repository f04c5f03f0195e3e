// Starting a scheduled review of the whole workspace: ReviewCoordinator::startReview over 5,000
// due cards in 500 notes with 200 excluded files and 50 excluded folders (about a fifth of the
// cards left out), against loadDueSrsCards alone on the same index, measured in the same run.
// The start loads the due cards, applies the exclusions, checks the queue for duplicated ids and
// shows the first card, all on the interface thread before the review page appears; the goal is
// at most twice the bare load. Prints the first run and the median of the warm runs of each
// (--runs, 15 unless given).
#include "bench/support/mk_timed_runs.h"
#include "foundation/mk_async.h"
#include "search/controller/mk_note_search_controller.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_review_event_client_id_store.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "todo/mk_todo_reminder_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFiles = 500;
constexpr int kCardsPerFile = 10;
constexpr int kFolders = 50;

// The workspace of the benchmark as the search controller sees it.
class BenchWorkspaceModel final : public NoteSearchWorkspaceModel
{
public:
    explicit BenchWorkspaceModel(QString root)
        : m_workspaces{MkWorkspaceConfig(QStringLiteral("bench"), QStringLiteral("Bench"),
                                         std::move(root))}
    {
    }
    std::optional<MkWorkspaceConfig> activeLocalWorkspace() const override
    {
        return m_workspaces.constFirst();
    }
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const override
    {
        return std::nullopt;
    }
    const QList<MkWorkspaceConfig> &localWorkspaces() const override { return m_workspaces; }
    std::optional<QString> searchRootDirectory() const override
    {
        return m_workspaces.constFirst().rootDirectory();
    }
    void setFullTextSearchIndex(std::shared_ptr<SearchIndex>) override {}
    void setFullTextIndexing(bool) override {}
    void setFullTextIndexScanCount(const std::optional<qint64> &) override {}
    void refreshTodoData() override {}
    void refreshSearchResults() override {}

private:
    QList<MkWorkspaceConfig> m_workspaces;
};

QString notePath(int file)
{
    return QStringLiteral("f%1/note-%2.md").arg(file % kFolders, 2, 10, QLatin1Char('0')).arg(file);
}

void writeNotes(const QString &root)
{
    for (int file = 0; file < kFiles; ++file) {
        const QString path = QDir(root).filePath(notePath(file));
        QDir().mkpath(QFileInfo(path).path());
        QByteArray text = "# Note " + QByteArray::number(file) + "\n\n";
        for (int card = 0; card < kCardsPerFile; ++card) {
            // Unique ids, as cards that were rated before carry them.
            const QByteArray id =
                "b" + QByteArray::number(file * kCardsPerFile + card, 36).rightJustified(7, '0');
            text += "[Question " + QByteArray::number(card) + "](mk:card:id=" + id + ")\nAnswer "
                    + QByteArray::number(card) + "\n\n";
        }
        QFile note(path);
        if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate) || note.write(text) != text.size()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
}

QCoro::Task<std::shared_ptr<SearchIndex>> openIndexAt(QString path)
{
    QDir().mkpath(QFileInfo(path).path());
    co_return std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(path));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString root = QDir(temp.path()).filePath(QStringLiteral("notes"));
    writeNotes(root);

    BenchWorkspaceModel model(root);
    TodoReminderService reminders;
    MkReviewEventClientIdStore clientIds(
        [&temp] { return QDir(temp.path()).filePath(QStringLiteral("roaming")); });
    NoteSearchControllerOptions options;
    const QString databasePath = QDir(temp.path()).filePath(QStringLiteral("db/notes_fts.sqlite"));
    options.openIndex = [databasePath](QString) { return openIndexAt(databasePath); };
    options.reviewClientIds = &clientIds;
    NoteSearchController search([] { return true; }, [](const QString &message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message));
    }, reminders, model, std::move(options));
    mkWaitFor(search.openActiveWorkspaceIndex());
    mkWaitFor(search.syncRoot(root));
    const qsizetype due = search.loadDueSrsCards().size();
    if (due != kFiles * kCardsPerFile) {
        std::fprintf(stderr, "expected %d due cards, the index holds %lld\n",
                     kFiles * kCardsPerFile, static_cast<long long>(due));
        return 1;
    }

    // Half of the excluded files and a tenth of the folders exist; the rest name nothing.
    QStringList excludedFiles;
    for (int index = 0; index < 200; ++index) {
        excludedFiles.append(index % 2 == 0 ? notePath(index * 2 + 1)
                                            : QStringLiteral("gone/note-%1.md").arg(index));
    }
    QStringList excludedFolders;
    for (int index = 0; index < kFolders; ++index) {
        excludedFolders.append(index < 5 ? QStringLiteral("f%1").arg(40 + index)
                                         : QStringLiteral("archive/%1").arg(index));
    }

    ReviewSessionViewModel session;
    NoteSearchReviewCoordinatorSearch coordinatorSearch(search);
    ReviewCoordinatorDependencies dependencies;
    dependencies.excludedFilePaths = [&excludedFiles] { return excludedFiles; };
    dependencies.excludedFolderPaths = [&excludedFolders] { return excludedFolders; };
    dependencies.searchController = &coordinatorSearch;
    dependencies.reviewSession = &session;
    dependencies.showMessage = [](const QString &message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message));
    };
    ReviewCoordinator coordinator(std::move(dependencies));

    // The two are timed in turns, so a shared machine's load falls on both alike; each figure is
    // the median of its warm runs.
    const int runs = std::max(3, mkIntArgument(argc, argv, "--runs", 15));
    QList<double> loads;
    QList<double> starts;
    double coldLoad = 0;
    double coldStart = 0;
    qsizetype loaded = 0;
    qsizetype queued = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        loaded = search.loadDueSrsCards().size();
        const double load = timer.nsecsElapsed() / 1e6;
        timer.restart();
        mkWaitFor(coordinator.startReview({}));
        const double started = timer.nsecsElapsed() / 1e6;
        queued = session.cards().size();
        session.exit();
        if (run == 0) {
            coldLoad = load;
            coldStart = started;
        } else {
            loads.append(load);
            starts.append(started);
        }
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    MkTimedRuns baseline;
    baseline.coldMilliseconds = coldLoad;
    baseline.medianMilliseconds = median(loads);
    MkTimedRuns start;
    start.coldMilliseconds = coldStart;
    start.medianMilliseconds = median(starts);
    const MkTimedRuns collisions = mkTimeRuns([&] { search.loadSrsCardIdCollisions(); });
    const QList<SrsCard> dueCards = search.loadDueSrsCards();
    const MkTimedRuns queue = mkTimeRuns(
        [&] { session.startWithCards(dueCards, ReviewSessionMode::scheduled, root); },
        [&] { session.exit(); });
    if (queued == 0 || queued >= loaded) {
        std::fprintf(stderr, "the start queued %lld of %lld cards\n", static_cast<long long>(queued),
                     static_cast<long long>(loaded));
        return 1;
    }

    std::printf("review start over %lld due cards (%lld queued after the exclusions)\n",
                static_cast<long long>(loaded), static_cast<long long>(queued));
    mkPrintTimedRuns("loadDueSrsCards", baseline, baseline);
    mkPrintTimedRuns("startReview", start, baseline);
    // Parts of the start, for reading the figure: the duplicate-id query and the session's own
    // start over the loaded cards (due test and the first card's note).
    mkPrintTimedRuns("  loadSrsCardIdCollisions", collisions, baseline);
    mkPrintTimedRuns("  startWithCards", queue, baseline);
    std::printf("goal: startReview / loadDueSrsCards <= 2\n");
    search.dispose();
    return 0;
}
