// cloud_save_bench [--runs N]: the save of an open cloud note through the cloud document save
// controller, the real runtime client and its sync worker over an in-memory cloud (the bytes into
// the worker's outbox as a held save, the re-check and conditional write of the cached copy, the
// commit), against the local save of the same pane over the same file. The worker is offline
// while saves are timed, so no upload runs beside them; afterwards it goes online and the last
// save must reach the cloud. Neither side updates a search index. Notes of 10 KB and 5 MB, one
// letter typed before each save, the two sides in turns: cold run and median of N warm runs
// (9 by default) and the ratio of the medians; the goal is at most 3.0 for both.
#include "bench/support/mk_timed_runs.h"
#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The runtime's configuration, the cached files and the save controller's workspace list all carry
// this one id, so they speak of the same workspace.
const QString kCloudSaveBenchWorkspace = QStringLiteral("webdav-bench001");

// Paragraphs of words with a question-and-answer card every twentieth paragraph.
QByteArray cloudSaveNoteOfSize(qsizetype bytes)
{
    QString text;
    // The loop stops only after passing the wanted size, so the spare 200 characters hold the
    // overshoot of the last paragraph without a reallocation.
    text.reserve(bytes + 200);
    for (int paragraph = 0; text.size() < bytes; ++paragraph) {
        text += paragraph % 20 == 0
                    ? QStringLiteral("What is item %1?\n\nIt is the item numbered %1.\n\n").arg(paragraph)
                    : QStringLiteral("Paragraph %1 of a long note, with a few words to read.\n\n").arg(paragraph);
    }
    // The text is plain ASCII, one byte per character in UTF-8, so cutting it to `bytes`
    // characters gives exactly that many bytes. The cut may fall in the middle of a word.
    text.truncate(bytes);
    return text.toUtf8();
}

// Takes the list by value, so sorting leaves the caller's order alone. It needs at least one
// value; for an even count it picks the upper of the two middle ones, index 2 of four.
double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Polls `done` until it holds or the limit has passed. The condition is tested before the time, so
// a success seen late still counts, and a slow `done` can run past the limit. The function object
// lives in the coroutine's frame, but whatever it captures by reference must outlive the wait.
QCoro::Task<bool> cloudSaveBenchWaitFor(std::function<bool()> done, std::chrono::seconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) {
            co_return false;
        }
        // Sleeping by co_await hands control back to the event loop, so other work on this thread
        // can go on between polls.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    co_return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // At least one warm run is kept, because the median is taken after the cold run has been
    // removed.
    const int runs = std::max(1, mkIntArgument(argc, argv, "--runs", 9));
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    const QString cloudPath = folder.filePath(QStringLiteral("cloud.sqlite"));
    const QList<std::pair<QString, qsizetype>> notes {{QStringLiteral("note-10k.md"), 10 * 1024},
                                                      {QStringLiteral("note-5m.md"), 5 * 1024 * 1024}};
    // The seeded items are kept by name: their ids and eTags are needed to acquire the files, and
    // the ids again to check the uploads.
    QHash<QString, MkCloudProviderItem> seeded;
    {
        // The block ends this provider's life before the runtime starts. The seeded notes carry
        // over through the state file, which the configuration below names again.
        MkInMemoryCloudProvider cloud({.statePath = cloudPath});
        for (const auto &[name, size] : notes) {
            seeded.insert(name, cloud.seedItem({.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
                                                .name = name,
                                                .bytes = cloudSaveNoteOfSize(size)}));
        }
    }
    // The access token is set to expire 86,400 seconds, one day, from now.
    const QVariantMap configuration {
        {QStringLiteral("workspaceId"), kCloudSaveBenchWorkspace},
        {QStringLiteral("runtimeDirectory"), folder.filePath(QStringLiteral("runtime"))},
        {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
        {QStringLiteral("providerCoordinationDatabasePath"), folder.filePath(QStringLiteral("coordination.sqlite"))},
        {QStringLiteral("inMemoryProviderStatePath"), cloudPath},
        {QStringLiteral("accessToken"), QStringLiteral("bench-token")},
        {QStringLiteral("expiresAt"), MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
    };
    const MkCloudWorkspaceRuntimeEnvironment environment {
        .reviewEventClientId = []() -> QCoro::Task<QString> {
            co_return QStringLiteral("c1_00000000000000000000000000000000");
        }};
    std::unique_ptr<MkCloudWorkspaceRuntime> runtime = mkWaitFor(MkCloudWorkspaceRuntime::spawn(
        configuration,
        [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            inMemoryCloudRuntimeWorkerEntry(bootstrap, lifetime);
        },
        kCloudSaveBenchWorkspace, environment));

    // The debounced re-check after the folder's change events is no part of a save.
    MkManualClock clock;
    // Nothing in this program advances the clock behind these timers.
    MkManualTimerFactory timers(clock);
    MkEditorServices services;
    MkDocumentPaneController *active = nullptr;
    MkCloudDocumentOpenOperations operations;
    // The callbacks capture the variable by reference, so assigning `active` in the loop below is
    // enough to switch them to the next note's pane.
    operations.activeController = [&active] { return active; };
    // Only the active pane can be found by path; panes of earlier notes are not offered even
    // though they still exist.
    operations.controllerForPath = [&active](const QString &path) -> MkDocumentPaneController * {
        return active && active->filePath() == path ? active : nullptr;
    };
    operations.showDocumentInActivePane = [](MkDocumentPaneController &) {};
    // Answers at once with consent, as there is nobody to ask during a run.
    operations.confirmCloseIfDirty = [](MkDocumentPaneController &) -> QCoro::Task<bool> { co_return true; };
    operations.closeController = [](MkDocumentPaneController &) {};
    operations.onTrackedRemotePathsChanged = [&runtime](const QSet<QString> &paths) {
        runtime->setOpenFileWorkingSet(paths);
    };
    operations.bindCloudDocument = [](MkDocumentPaneController &, bool) {};
    MkCloudDocumentOpenController open(std::move(operations));
    QStringList messages;
    MkCloudDocumentSaveDependencies dependencies;
    // The save controller gets a plain pointer, so `open` must outlive it; being declared first,
    // it is destroyed after `saver`.
    dependencies.openController = &open;
    dependencies.currentWorkspaceId = [] { return std::optional<QString>(kCloudSaveBenchWorkspace); };
    dependencies.cloudWorkspaces = [] {
        return QList<MkCloudWorkspaceConfig> {MkCloudWorkspaceConfig(
            kCloudSaveBenchWorkspace, QStringLiteral("webdav"), QStringLiteral("Bench"), QStringLiteral("u"),
            QStringLiteral("account"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
            QStringLiteral("/Bench"))};
    };
    // Messages are collected instead of shown, and a single one makes the run end as failed.
    dependencies.showMessage = [&messages](const QString &message) { messages.append(message); };
    dependencies.activeCloudRuntime = [&runtime]() -> MkCloudRuntimeClient * { return runtime.get(); };
    MkCloudDocumentSaveController saver(std::move(dependencies));

    std::printf("cloud save (held enqueue, cached copy, commit; uploads not timed) against the local "
                "save of the same pane, %d warm runs in turns\n",
                runs);
    std::printf("%-8s %26s %26s %8s\n", "size", "cloud save ms", "local save ms", "ratio");
    bool failed = false;
    QHash<QString, QByteArray> lastSaved;
    std::vector<std::unique_ptr<MkDocumentPaneController>> panes;
    QList<MkCloudCachedFile> files;
    // Both notes are acquired in a pass of their own, ahead of the timing loop, because the
    // runtime is taken offline before the first save.
    for (const auto &[name, size] : notes) {
        const MkCloudProviderItem &item = seeded[name];
        const MkCloudSourceSnapshot snapshot =
            mkWaitFor(runtime->acquireFile(name, item.id, name, item.eTag, item.size, true, false));
        files.append({snapshot.cachePath, kCloudSaveBenchWorkspace, QStringLiteral("account"), snapshot.itemId,
                      snapshot.itemName, snapshot.remotePath, snapshot.eTag, QStringLiteral("text/markdown")});
    }
    // From here until every save is timed, nothing is uploaded.
    runtime->setNetworkAvailable(false);
    for (qsizetype index = 0; index < notes.size(); ++index) {
        const auto &[name, size] = notes.at(index);
        const MkCloudCachedFile &file = files.at(index);
        // The vector holds pointers, so the reference below and `active` stay valid when it grows.
        // The panes are kept until the end rather than dropped after their note.
        panes.push_back(std::make_unique<MkDocumentPaneController>(services, std::nullopt, timers));
        MkDocumentPaneController &pane = *panes.back();
        // Must be set before the open call, which learns through the callbacks which pane to fill.
        active = &pane;
        if (!mkWaitFor(open.openInActiveTab(file))) {
            std::fprintf(stderr, "%s did not open\n", qPrintable(name));
            return 1;
        }
        QList<double> cloud;
        QList<double> local;
        // The bound is inclusive to make room for the cold run: with 9 runs there are ten rounds,
        // the first cold and nine warm.
        for (int run = 0; run <= runs; ++run) {
            mkTypeAtNoteStart(pane, QStringLiteral("c"));
            // Capturing the attempt and converting its text happen before the timer starts. The
            // bytes must be taken first, since the attempt is moved into the save.
            MkDocumentSaveAttempt attempt = pane.captureSaveAttempt();
            const QByteArray cloudBytes = attempt.source.toUtf8();
            QElapsedTimer timer;
            timer.start();
            const std::optional<bool> saved = mkWaitFor(saver.saveIfTracked(pane, std::move(attempt)));
            cloud.append(timer.nsecsElapsed() / 1e6);
            // The comparison with true rejects both an empty optional and false. The pane must
            // also have become clean, and one bad round marks the whole run as failed.
            failed = failed || saved != true || pane.isDirty();
            // Each round replaces the entry, so after the loop it holds the bytes of the note's
            // last cloud save, which the upload check looks for.
            lastSaved.insert(name, cloudBytes);

            mkTypeAtNoteStart(pane, QStringLiteral("l"));
            MkDocumentSaveAttempt localAttempt = pane.captureSaveAttempt();
            const QByteArray localBytes = localAttempt.source.toUtf8();
            timer.restart();
            // This save goes through the pane itself and not through `saver`. It is preceded by a
            // new letter, as the cloud save has just left the pane clean.
            const bool savedLocally = mkWaitFor(pane.saveSourceFile(std::move(localAttempt)));
            local.append(timer.nsecsElapsed() / 1e6);
            // Reading the cached file back shows that the local save wrote the same path the cloud
            // side uses. The read comes after the time was taken.
            failed = failed || !savedLocally || pane.isDirty() || mkReadTestFile(file.cachePath) != localBytes;
        }
        // Taking the first value out also shortens the list, so the medians below cover warm runs
        // only.
        const double cloudCold = cloud.takeFirst();
        const double localCold = local.takeFirst();
        const double cloudMedian = medianOf(cloud);
        const double localMedian = medianOf(local);
        // A cloud median of 12 ms against a local one of 4 ms prints 3.00, just within the goal.
        // The goal is only printed and does not affect the exit code.
        std::printf("%5lld KB %11.2f cold %8.2f %11.2f cold %8.2f %8.2f (goal <= 3.0)\n",
                    static_cast<long long>(size / 1024), cloudCold, cloudMedian, localCold, localMedian,
                    cloudMedian / localMedian);
    }

    // The last cloud save of each note reaches the cloud once the worker is online.
    runtime->setNetworkAvailable(true);
    runtime->requestSync();
    const bool uploaded = mkWaitFor(cloudSaveBenchWaitFor(
        [&] {
            // A new provider is opened on the state file for each poll, so the contents are
            // compared with what the file holds at that moment. One differing note is enough to
            // wait for another round.
            MkInMemoryCloudProvider cloud({.statePath = cloudPath});
            for (const auto &[name, size] : notes) {
                if (cloud.contentOf(seeded[name].id) != lastSaved.value(name)) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(60)));
    // Panes are disposed first, then the open controller, and the runtime is closed last, since
    // the controllers' callbacks still refer to it.
    for (const std::unique_ptr<MkDocumentPaneController> &pane : panes) {
        pane->dispose();
    }
    open.dispose();
    mkWaitFor(runtime->close());
    // Failures are gathered and judged only here, so the table is complete and the shutdown has
    // run even when a save went wrong.
    if (failed || !uploaded || !messages.isEmpty()) {
        std::fprintf(stderr, "a save failed%s%s\n", uploaded ? "" : " (not uploaded)",
                     qPrintable(messages.isEmpty() ? QString() : QStringLiteral(": ") + messages.join(QStringLiteral(" | "))));
        return 1;
    }
    std::printf("the last save of each note reached the cloud\n");
    return 0;
}
