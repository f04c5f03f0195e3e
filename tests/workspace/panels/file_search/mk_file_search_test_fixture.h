/*
 * Builds a small workspace on disk, indexes it in an SQLite file beside it and connects a view
 * model to both. The slots do no real work: each appends a line to `calls`, and tests compare that
 * list to see what was asked and in which order. Files go through `indexFile`, so the disk and the
 * index agree.
 */
#pragma once

#include "search/index/mk_search_index.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

// A window with a view model whose slots record what they are asked, over the local workspace
// "ws" at a folder of a.md, sub/b.md and c.txt, indexed with the folder sub. More files can be
// added to the index with `indexFile`.
class MkFileSearchTest : public MkWorkspaceWidgetTest
{
protected:
    // The root and the index must exist before the first `indexFile`, which uses both.
    MkFileSearchTest()
    {
        root = QDir(folder.path()).filePath(QStringLiteral("notes"));
        QDir().mkpath(root + QStringLiteral("/sub"));
        // SQLite creates a missing database file but not a missing folder.
        QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("db")));
        index = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(QDir(folder.path()).filePath(QStringLiteral("db/i.sqlite"))));
        indexFile(QStringLiteral("a.md"), 4);
        indexFile(QStringLiteral("sub/b.md"), 5);
        indexFile(QStringLiteral("c.txt"), 3);
        // Gives sub an entry of its own, so a search can hit the folder itself and not only the
        // file in it.
        index->upsertFolder(absolute(QStringLiteral("sub")), *MkDateTime::local(2024, 3, 2), 0,
                            root);

        viewModel.setLocalWorkspaces(QStringLiteral("ws"),
                                     {MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("W"),
                                                        root)});
        viewModel.setFullTextSearchIndex(index);
        viewModel.openPath = recording(QStringLiteral("open"));
        // Written out because this slot returns nothing, while `recording` makes actions that
        // return a task.
        viewModel.openFileInNewTab = [this](const QString &path) {
            calls.append("newTab " + path);
        };
        viewModel.openFileInSplitView = recording(QStringLiteral("split"));
        viewModel.openInNewInstance = recording(QStringLiteral("newWindow"));
        viewModel.showInExplorer = recording(QStringLiteral("explorer"));
        viewModel.updateFileEntries = [this](const QString &path) { calls.append("list " + path); };
        viewModel.closeMobilePanel = [this] {
            calls.append(QStringLiteral("closeMobilePanel"));
            return false;
        };
        viewModel.refreshSearchRoot = [this] { calls.append(QStringLiteral("refresh")); };
        viewModel.openIndexedDocument =
            [this](const QString &path,
                   const std::optional<MkIndexedDocumentLocation> &location) -> QCoro::Task<void> {
            // The suffix tells whether a location came with the path.
            calls.append("indexed " + path + (location ? " at" : " none"));
            co_return;
        };
        viewModel.openIndexedDocumentInNewTab = recording(QStringLiteral("indexedNewTab"));
        viewModel.openIndexedDocumentInSplitView = recording(QStringLiteral("indexedSplit"));
        viewModel.openIndexedDirectory = recording(QStringLiteral("indexedFolder"));
    }

    ~MkFileSearchTest() override
    {
        // The view model lets go of the index before it is disposed, so it is not left holding a
        // closed one.
        viewModel.setFullTextSearchIndex(nullptr);
        index->dispose();
    }

    // A file of the workspace, written and indexed as modified on the 2nd of that month of 2024.
    void indexFile(const QString &relative, int month)
    {
        const QString path = absolute(relative);
        // Creates the folders on the way, so a path like "many/n00.md" needs no preparation.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Note\n");
        file.close();
        index->upsertFileEntry(path, *MkDateTime::local(2024, month, 2, 12), 7, root);
    }

    // The name is captured by value, as the action outlives this call. The task finishes without
    // suspending, so `path` is read while the caller's string still exists.
    MkWorkspaceViewModel::AsyncPathAction recording(const QString &name)
    {
        return [this, name](const QString &path) -> QCoro::Task<void> {
            calls.append(name + " " + path);
            co_return;
        };
    }

    QString absolute(const QString &relative) const { return QDir(root).filePath(relative); }

    QString root;
    std::shared_ptr<SearchIndex> index;
    MkWorkspaceViewModel viewModel;
    // Grows until a test clears it, so a test that checks several steps clears it in between.
    QStringList calls;
};
