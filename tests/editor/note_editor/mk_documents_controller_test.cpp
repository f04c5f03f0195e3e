/*
 * Checks how MkDocumentsController manages an ordered list of document panes, one of them active,
 * and when it emits changed. It gets new panes from a factory and lets them go through a dispose
 * callback; the fixture counts the first and records the second. Most tests build a few tabs,
 * reset the notification count, do one operation and compare order, active pane and count. Panes
 * are compared by address, because a tab must keep its own pane object while others come and go.
 */
#include "editor/note_editor/mk_documents_controller.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MkDocumentsControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QObject::connect(&documents, &MkDocumentsController::changed, [this] { ++notifications; });
    }

    // Counts the panes the controller asks for. The first pane of the fixture is built directly
    // and is not counted.
    std::unique_ptr<MkDocumentPaneController> newPane()
    {
        ++created;
        return std::make_unique<MkDocumentPaneController>(services);
    }

    // Writes a real file whose content is its own name, then opens it and waits, so the pane has
    // its path when this returns.
    QString openIn(MkDocumentPaneController &pane, const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        file.close();
        mkWaitFor(pane.openMarkdownFileAtPath(path));
        return path;
    }

    static void typeInto(MkDocumentPaneController &pane, const QString &text)
    {
        MkDocumentEditor &editor = *pane.editor();
        MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
        // The insert command works at the caret, so the caret is first put at the start of the
        // first block. That block must hold text for a TextNodePosition to fit.
        editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
        pane.executeCommand(InsertTextCommand(text));
    }

    // Three tabs, the given one active.
    QList<MkDocumentPaneController *> threeTabs(int active)
    {
        // Each new tab goes after the active one and becomes active itself, so the list ends up in
        // the order of creation.
        documents.createControllerAfter(nullptr);
        documents.createControllerAfter(nullptr);
        const QList<MkDocumentPaneController *> panes = documents.controllers();
        EXPECT_TRUE(documents.switchToController(*panes.at(active)));
        // Drops the notifications of the setup, so that a test counts only its own.
        notifications = 0;
        return panes;
    }

    QTemporaryDir folder;
    MkEditorServices services;
    int created = 0;
    // Holds addresses for comparison. The panes may already be gone, so they must not be used
    // through this list.
    QList<MkDocumentPaneController *> disposed;
    MkDocumentsController documents{[this] { return newPane(); },
                                    [this](MkDocumentPaneController &pane) { disposed.append(&pane); },
                                    std::make_unique<MkDocumentPaneController>(services)};
    int notifications = 0;
};

TEST_F(MkDocumentsControllerTest, ClosingTheOnlyTabLeavesOneEmptyCleanPane)
{
    // A reference is enough for the whole test, because closing the only tab empties this pane and
    // keeps it.
    MkDocumentPaneController &only = documents.activeController();
    openIn(only, QStringLiteral("a.md"));
    only.setInteractionMode(NoteInteractionMode::edit);
    // Unsaved text makes sure that closing really resets the dirty flag. closeController itself
    // drops the text.
    typeInto(only, QStringLiteral("unsaved "));
    documents.closeController(only);
    ASSERT_EQ(documents.controllers().size(), 1);
    EXPECT_EQ(&documents.activeController(), &only);
    EXPECT_FALSE(only.isDirty());
    EXPECT_FALSE(only.filePath());
    EXPECT_EQ(only.exportSource(), QString());
    EXPECT_EQ(only.interactionMode(), NoteInteractionMode::view);
    EXPECT_EQ(notifications, 1);
    // The pane is reused, so the dispose callback must not see it.
    EXPECT_TRUE(disposed.isEmpty());
}

TEST_F(MkDocumentsControllerTest, ClosingATabActivatesTheRightNeighbour)
{
    struct Case
    {
        int active;
        int closed;
        int nowActive; // index in the original three
    };
    const Case cases[] = {
        {1, 1, 2}, // the active middle tab: the one after it
        {2, 2, 1}, // the active last tab: the one before it
        {2, 0, 2}, // a tab before the active one: the same pane stays active
        {0, 2, 0}, // a tab after the active one
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.closed);
        // Each row needs a fresh controller, since closing changes the list. The fixture's counter
        // listens to another controller, hence a local one here.
        MkDocumentsController tabs{[this] { return newPane(); },
                                   [this](MkDocumentPaneController &pane) { disposed.append(&pane); },
                                   newPane()};
        int changes = 0;
        QObject::connect(&tabs, &MkDocumentsController::changed, [&] { ++changes; });
        tabs.createControllerAfter(nullptr);
        tabs.createControllerAfter(nullptr);
        const QList<MkDocumentPaneController *> panes = tabs.controllers();
        ASSERT_EQ(panes.size(), 3);
        ASSERT_TRUE(tabs.switchToController(*panes.at(item.active)));
        changes = 0;
        // Removes the pane the previous row closed, so that the list can be compared as a whole.
        disposed.clear();
        tabs.closeController(*panes.at(item.closed));
        EXPECT_EQ(tabs.controllers().size(), 2);
        EXPECT_FALSE(tabs.controllers().contains(panes.at(item.closed)));
        // For {2, 0, 2} the active index has to drop from 2 to 1 so that the same pane stays
        // active. Comparing panes and not indexes catches a missed shift.
        EXPECT_EQ(&tabs.activeController(), panes.at(item.nowActive));
        EXPECT_EQ(disposed, QList<MkDocumentPaneController *>{panes.at(item.closed)});
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(MkDocumentsControllerTest, SwitchingToAForeignPaneChangesNothing)
{
    // This pane was never added to the list. Neither switching to it nor closing it may touch the
    // tabs.
    MkDocumentPaneController foreign{services};
    MkDocumentPaneController *active = &documents.activeController();
    EXPECT_FALSE(documents.switchToController(foreign));
    EXPECT_EQ(&documents.activeController(), active);
    // Switching to the pane that is already active succeeds, but nothing changed and so nothing is
    // emitted.
    EXPECT_TRUE(documents.switchToController(*active));
    EXPECT_EQ(notifications, 0);
    documents.closeController(foreign);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(documents.controllers().size(), 1);
}

TEST_F(MkDocumentsControllerTest, TheOpenTargetIsTheActivePaneOnlyWhenItIsEmptyAndClean)
{
    MkDocumentPaneController &first = documents.activeController();
    // An empty, clean pane is handed out again: no pane is created and no change is emitted.
    EXPECT_EQ(&documents.openTargetController(), &first);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(notifications, 0);

    // Empty but with typed text that was never saved.
    typeInto(first, QStringLiteral("draft"));
    MkDocumentPaneController &second = documents.openTargetController();
    EXPECT_NE(&second, &first);
    EXPECT_EQ(&documents.activeController(), &second);
    EXPECT_EQ(documents.controllers().last(), &second);
    EXPECT_EQ(notifications, 1);

    // Holding a document.
    openIn(second, QStringLiteral("held.md"));
    MkDocumentPaneController &third = documents.openTargetController();
    EXPECT_NE(&third, &second);
    EXPECT_EQ(documents.controllers().size(), 3);

    // Forced: always a new one.
    EXPECT_NE(&documents.openTargetController(true), &third);
    // The second, the third and the forced pane make three. Reusing the first did not call the
    // factory.
    EXPECT_EQ(created, 3);
}

TEST_F(MkDocumentsControllerTest, ANewPaneGoesAfterTheGivenOrTheActivePane)
{
    const QList<MkDocumentPaneController *> panes = threeTabs(0);
    MkDocumentPaneController &afterActive = documents.createControllerAfter(nullptr);
    // The active pane is at 0, so the new one takes 1 and moves the other two to 2 and 3.
    EXPECT_EQ(documents.controllers().indexOf(&afterActive), 1);
    EXPECT_EQ(&documents.activeController(), &afterActive);
    MkDocumentPaneController &afterLast = documents.createControllerAfter(panes.at(2));
    // The given pane was last of three but now stands at 3, so its successor lands at 4.
    EXPECT_EQ(documents.controllers().indexOf(&afterLast), 4);
    EXPECT_EQ(documents.activeIndex(), 4);
    EXPECT_EQ(notifications, 2);
}

TEST_F(MkDocumentsControllerTest, PanesAreFoundByPathAndByIdentity)
{
    const QList<MkDocumentPaneController *> panes = threeTabs(0);
    const QString path = openIn(*panes.at(1), QStringLiteral("Notes.md"));
    // The callback supplies the current directory, against which relative paths are resolved.
    const MkPathRules posix(MkPathStyle::posix, [this] { return folder.path(); });
    EXPECT_EQ(documents.controllerForPath(path, posix), panes.at(1));
    // The folder sub does not exist, so this matches only if the ".." is resolved on the text of
    // the path and not through the file system.
    EXPECT_EQ(documents.controllerForPath(QStringLiteral("sub/../Notes.md"), posix), panes.at(1));
    EXPECT_EQ(documents.controllerForPath(folder.path() + QStringLiteral("//Notes.md"), posix),
              panes.at(1));
    // Posix rules tell Notes.md from notes.md, whatever the file system below does.
    EXPECT_EQ(documents.controllerForPath(folder.filePath(QStringLiteral("notes.md")), posix),
              nullptr);
    // Windows rules ignore case, so NOTES.MD finds the pane that opened Notes.md.
    const MkPathRules windows(MkPathStyle::windows, [this] { return folder.path(); });
    EXPECT_EQ(documents.controllerForPath(folder.filePath(QStringLiteral("NOTES.MD")), windows),
              panes.at(1));
    EXPECT_EQ(documents.controllerForPath(folder.filePath(QStringLiteral("other.md")), posix),
              nullptr);

    EXPECT_EQ(documents.controllerForIdentity(*panes.at(1)->openedDocumentIdentity()), panes.at(1));
    EXPECT_EQ(documents.controllerForIdentity(QStringLiteral("nothing")), nullptr);
}

TEST_F(MkDocumentsControllerTest, StatusesFollowTheTabOrderWithTheGivenActivePane)
{
    const QList<MkDocumentPaneController *> panes = threeTabs(2);
    openIn(*panes.at(0), QStringLiteral("a.md"));
    // Pane 2 is the active one here, but pane 1 is passed in. The flags have to follow the
    // argument and not the controller's own state.
    const QList<MkOpenDocumentStatus> statuses = documents.statusDocuments(
        panes.at(1),
        [](const MkDocumentPaneController &pane, const std::optional<QString> &root) {
            return root.value_or(QString()) + QLatin1Char(':') + pane.title();
        },
        QStringLiteral("root"));
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses.at(0).controller, panes.at(0));
    EXPECT_EQ(statuses.at(0).label, QStringLiteral("root:a.md"));
    // A pane without a file has the title Untitled, and the label callback still gets the root.
    EXPECT_EQ(statuses.at(2).label, QStringLiteral("root:Untitled"));
    EXPECT_FALSE(statuses.at(0).isActive);
    EXPECT_TRUE(statuses.at(1).isActive);
    EXPECT_FALSE(statuses.at(2).isActive);
}

TEST_F(MkDocumentsControllerTest, DisposingLetsEveryPaneGoThroughTheCallback)
{
    const QList<MkDocumentPaneController *> panes = threeTabs(1);
    // A QPointer turns null when its object is destroyed, which a raw pointer could not show.
    QList<QPointer<MkDocumentPaneController>> guarded;
    for (MkDocumentPaneController *pane : panes) {
        guarded.append(pane);
    }
    documents.dispose();
    // The second call must do nothing. Otherwise the callback would run again and the recorded
    // list would no longer equal the three panes in tab order.
    documents.dispose();
    EXPECT_EQ(disposed, panes);
    EXPECT_TRUE(documents.controllers().isEmpty());
    // The panes are deleted through deferred delete events. No event loop runs here, so these have
    // to be sent by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<MkDocumentPaneController> &pane : guarded) {
        EXPECT_TRUE(pane.isNull());
    }
}

} // namespace
