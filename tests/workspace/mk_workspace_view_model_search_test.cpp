#include "workspace/mk_workspace_view_model.h"

#include "foundation/mk_async.h"
#include "search/controller/mk_note_search_controller.h"
#include "search/index/mk_search_index.h"
#include "todo/mk_todo_reminder_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is taken by value, so the coroutine frame holds its own copy. The folder is created
// first because "db" does not exist yet in the temporary directory.
QCoro::Task<std::shared_ptr<SearchIndex>> openSearchIndexAt(QString path)
{
    QDir().mkpath(QFileInfo(path).path());
    co_return std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(path));
}

} // namespace

// The page's view model is what the search controller informs about the index.
TEST(WorkspaceViewModelSearchTest, TheSearchControllerAttachesItsIndexAndReportsTheSync)
{
    QTemporaryDir temp;
    const QString root = QDir(temp.path()).filePath(QStringLiteral("notes"));
    QDir().mkpath(root);
    QFile note(QDir(root).filePath(QStringLiteral("todo.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Plan\n- [ ] [Buy milk](mk:todo)\n");
    note.close();
    MkWorkspaceViewModel model;
    model.setLocalWorkspaces(QStringLiteral("ws"),
                             {MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("Notes"), root)});
    TodoReminderService reminders;
    NoteSearchControllerOptions options;
    const QString databasePath = QDir(temp.path()).filePath(QStringLiteral("db/notes_fts.sqlite"));
    options.openIndex = [databasePath](QString) { return openSearchIndexAt(databasePath); };
    options.syncPolicy.startupDelay = std::chrono::milliseconds(50);
    NoteSearchController search([] { return true; }, [](const QString &) {}, reminders, model,
                                std::move(options));
    // The spy starts after the workspace is set, so it counts just the signals from opening
    // onwards.
    QSignalSpy changes(&model, &MkWorkspaceViewModel::changed);

    mkWaitFor(search.open());
    ASSERT_NE(search.index(), nullptr);
    EXPECT_EQ(model.fullTextSearchIndex(), search.index());
    EXPECT_GE(changes.count(), 1);

    // The start-up sync waits for its delay, then walks the folder and hands the todos over.
    QElapsedTimer waited;
    waited.start();
    while (model.unscheduledTodos().isEmpty() && waited.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(model.unscheduledTodos().size(), 1);
    EXPECT_FALSE(model.fullTextIndexing());
    EXPECT_EQ(model.fullTextIndexScanCount(), std::nullopt);

    search.dispose();
    model.setFullTextSearchIndex(nullptr);
}
