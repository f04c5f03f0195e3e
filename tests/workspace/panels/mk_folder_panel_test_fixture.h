/*
 * Gives folder panel tests one chronological log of everything the panel asks for. Slots of the
 * view model and callbacks of the panel's inputs both append to it as a verb, followed by the path
 * where there is one, for example "open /w/b.md". A test sets the files, calls setInputs, shows
 * the window, clicks rows by name and compares the log, which also proves the order of calls
 * across different slots.
 */
#pragma once

#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QListView>

// A folder panel over a view model whose slots record what they are asked; the local workspace
// "ws" with the root /w is active unless a test changes it.
class FolderPanelTestBase : public MkWorkspaceWidgetTest
{
protected:
    static inline const QString kRoot = QStringLiteral("/w");

    // Both "ws" strings must agree: the first selects the active workspace, the second is the id
    // of the only configured one.
    FolderPanelTestBase()
    {
        panel = new FolderPanel(&window);
        layout->addWidget(panel);
        viewModel.setLocalWorkspaces(QStringLiteral("ws"),
                                     {MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("W"),
                                                        kRoot)});
        viewModel.updateFileEntries = [this](const QString &path) { calls.append("list " + path); };
        viewModel.openPath = recording(QStringLiteral("open"));
        viewModel.openInNewInstance = recording(QStringLiteral("newWindow"));
        viewModel.openFileInNewTab = [this](const QString &path) { calls.append("newTab " + path); };
        viewModel.openFileInSplitView = recording(QStringLiteral("split"));
        viewModel.pasteIntoDirectory = recording(QStringLiteral("paste"));
        viewModel.deletePath = recording(QStringLiteral("delete"));
        viewModel.renamePath = recording(QStringLiteral("rename"));
        viewModel.showInExplorer = recording(QStringLiteral("reveal"));
        viewModel.restoreSaveTemporaryFile = recording(QStringLiteral("restore"));
        viewModel.createFile = recording(QStringLiteral("createFile"));
        viewModel.createFolder = recording(QStringLiteral("createFolder"));
        viewModel.copyPath = [this](const QString &path) { calls.append("copy " + path); };
        viewModel.cutPath = [this](const QString &path) { calls.append("cut " + path); };
        viewModel.showAddWorkspaceDialog = [this]() -> QCoro::Task<void> {
            calls.append(QStringLiteral("addWorkspace"));
            co_return;
        };
        viewModel.showWorkspaceSwitcher = [this]() -> QCoro::Task<void> {
            calls.append(QStringLiteral("switchWorkspace"));
            co_return;
        };
    }

    // Builds a slot that logs its name and path. The name is captured by value because the slot
    // outlives this call, and the body never suspends, so the reference to the path is read while
    // the caller still holds it.
    MkWorkspaceViewModel::AsyncPathAction recording(const QString &name)
    {
        return [this, name](const QString &path) -> QCoro::Task<void> {
            calls.append(name + " " + path);
            co_return;
        };
    }

    static WorkspaceFileEntry file(const QString &path)
    {
        return {path, WorkspaceFileEntryType::file};
    }
    static WorkspaceFileEntry folder(const QString &path)
    {
        return {path, WorkspaceFileEntryType::directory};
    }

    // Calling it without an argument means that no document is open. Each call replaces the whole
    // input set, so a test can call it again to change the open document.
    void setInputs(std::optional<QString> documentPath = std::nullopt)
    {
        FolderPanel::Inputs inputs;
        inputs.viewModel = &viewModel;
        inputs.localDocumentPath = std::move(documentPath);
        inputs.openFile = [this]() -> QCoro::Task<void> {
            calls.append(QStringLiteral("openFile"));
            co_return;
        };
        inputs.combineDailyNotes = [this](QString path) -> QCoro::Task<void> {
            calls.append("combine " + path);
            co_return;
        };
        inputs.recallPath = [this](QString path, bool isFolder) -> QCoro::Task<void> {
            // The two-argument form of arg fills both places in one pass, so a path that itself
            // contains %2 is not altered. A folder /w/a gives "recall /w/a folder".
            calls.append(QStringLiteral("recall %1 %2").arg(path, isFolder ? "folder" : "file"));
            co_return;
        };
        panel->setInputs(std::move(inputs));
    }

    // Modifiers come before the button, so a plain middle click is written click(name, {},
    // Qt::MiddleButton). Events are settled before it returns, so the log can be compared straight
    // after.
    void click(const QString &name, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect rect = panel->rowRect(name);
        // A failed assertion leaves only this helper, not the calling test. The name is printed
        // because the test then goes on without the click having been sent.
        ASSERT_TRUE(rect.isValid()) << name.toStdString();
        QTest::mouseClick(panel->list()->viewport(), button, modifiers, rect.center());
        settleEvents();
    }

    MkWorkspaceViewModel viewModel;
    FolderPanel *panel = nullptr;
    QStringList calls;
};
