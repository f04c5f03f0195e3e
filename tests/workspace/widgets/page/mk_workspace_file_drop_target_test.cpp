/*
 * Drops files on a MkWorkspaceFileDropTarget and checks what opens and which message the user
 * sees. A drop is first judged by its items (count, folder, existence), then handed to an open
 * callback whose result or exception is turned into at most one message. Some tests use the target
 * built into the page, with a real document session behind it; others build a bare target with a
 * scripted open callback to force a given outcome. Since opening is a coroutine, tests wait for
 * the task or settle events before they look at the result. Further tests cover the drag hint and
 * modal dialogs.
 */
#include "workspace/widgets/page/mk_workspace_file_drop_target.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "platform/mk_platform_exception.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/widgets/page/mk_workspace_page_test_fixture.h"

#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>

#include <QCoroTimer>

#include <chrono>
#include <memory>

#include <stdexcept>

namespace {

using DroppedItem = MkWorkspaceFileDropTarget::DroppedItem;

// The drop target the frame builds, over the harness's document session.
class MkWorkspaceFileDropTargetTest : public MkWorkspacePageTest
{
protected:
    // Needs a frame that already has its drop target, as the pointer is dereferenced without a
    // check.
    MkWorkspaceFileDropTarget &target() { return *frame->dropTarget(); }

    void drop(QList<DroppedItem> items)
    {
        // Waits for the whole drop, including the open, then lets the events it caused run, so
        // callers can check the final state directly.
        mkWaitFor(target().handleDrop(std::move(items)));
        mkSettleEvents();
    }

    // Gives an empty string both when no document is active and when the active one has no file
    // path.
    QString activePath() const
    {
        const MkDocumentPaneController *active = h.split->activeController();
        return active != nullptr && active->filePath() ? *active->filePath() : QString();
    }

    static void setFiles(QMimeData &data, const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
    }

    // Sends a drag of the files into the target, as the window system would.
    bool dragEnter(const QStringList &paths)
    {
        // The event refers to this data and does not own it. sendEvent delivers before it returns,
        // so a local object lives long enough.
        QMimeData data;
        setFiles(data, paths);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target(), &event);
        return event.isAccepted();
    }

    void dropEvent(const QStringList &paths)
    {
        QMimeData data;
        setFiles(data, paths);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target(), &event);
        // Unlike `drop`, this path gives back no task to wait for, so settling is all it can do. A
        // test that needs the file open has to wait for that itself.
        mkSettleEvents();
    }
};

// One kind of drop that must be turned down, with the single message expected for it.
struct DropCase
{
    // Becomes part of the test's name, so it is limited to letters, digits and underscores.
    const char *name;
    // Builds the drop in the harness; gives the items and the note open before.
    std::function<QList<DroppedItem>(MkWorkspaceHarness &h)> items;
    QString message;
};

// Joins the shared fixture with a parameter, so each case runs with a fresh harness and its own
// open note.
class MkWorkspaceFileDropCaseTest : public MkWorkspaceFileDropTargetTest,
                                    public testing::WithParamInterface<DropCase>
{
};

TEST_P(MkWorkspaceFileDropCaseTest, EndsInItsOneMessageAndTheOpenNoteStays)
{
    // A note is open beforehand so that a refused drop can be shown to leave the active tab and
    // the number of documents alone.
    const QString open = h.writeNote(QStringLiteral("open.md"), "Open\n");
    h.openInActivePane(open);
    showWindow();
    // The case builds its files only now, because parameters are created before any harness
    // exists.
    const QList<DroppedItem> items = GetParam().items(h);
    drop(items);
    // Compares the whole list, so a second message would fail the test just as a missing one
    // would.
    EXPECT_EQ(dropMessages, QStringList{GetParam().message});
    // The open path's own messages reach the same bar: none may repeat the drop's.
    EXPECT_TRUE(h.messages.isEmpty());
    EXPECT_EQ(activePath(), open);
    EXPECT_EQ(h.documents.controllers().size(), 1);
    EXPECT_FALSE(target().isDragging());
}

// Each case breaks one condition and keeps the rest in order. The flag beside a path says whether
// the platform reported the item as a folder.
INSTANTIATE_TEST_SUITE_P(
    Drops, MkWorkspaceFileDropCaseTest,
    testing::Values(
        DropCase{"TwoFiles",
                 [](MkWorkspaceHarness &h) {
                     return QList<DroppedItem>{{h.writeNote(QStringLiteral("a.md")), false},
                                               {h.writeNote(QStringLiteral("b.md")), false}};
                 },
                 MkWorkspaceFileDropTarget::kOneFileAtATime},
        DropCase{"AFolder",
                 [](MkWorkspaceHarness &h) {
                     // The folder is real but the flag says false, so the target has to look at
                     // the disk to notice it.
                     const QString folder = QDir(h.root()).filePath(QStringLiteral("sub"));
                     QDir().mkpath(folder);
                     return QList<DroppedItem>{{folder, false}};
                 },
                 MkWorkspaceFileDropTarget::kNotAFolder},
        DropCase{"AnItemThePlatformReportsAsAFolder",
                 [](MkWorkspaceHarness &h) {
                     // The reverse of the case above: an ordinary file on disk, where the
                     // platform's flag alone is enough to refuse it.
                     return QList<DroppedItem>{{h.writeNote(QStringLiteral("bundle.md")), true}};
                 },
                 MkWorkspaceFileDropTarget::kNotAFolder},
        DropCase{"AFileDeletedDuringTheDrag",
                 [](MkWorkspaceHarness &h) {
                     // The file is written first to get a path of the usual form, then removed, so
                     // the path is well formed but leads nowhere.
                     const QString gone = h.writeNote(QStringLiteral("gone.md"));
                     QFile::remove(gone);
                     return QList<DroppedItem>{{gone, false}};
                 },
                 MkWorkspaceFileDropTarget::kNoLongerAvailable},
        DropCase{"ALatin1File",
                 [](MkWorkspaceHarness &h) {
                     // In UTF-8 the bytes E9 and E8 each announce a sequence of three bytes. Here
                     // a space and an "m" follow, which cannot continue one, so decoding fails.
                     return QList<DroppedItem>{
                         {h.writeNote(QStringLiteral("c.txt"), "caf\xe9 cr\xe8me\n"), false}};
                 },
                 MkWorkspaceFileDropTarget::kNotUtf8Text},
        DropCase{"AnItemWithoutALocalFile",
                 [](MkWorkspaceHarness &) { return QList<DroppedItem>{{QString(), false}}; },
                 MkWorkspaceFileDropTarget::kCouldNotAccess}),
    [](const testing::TestParamInfo<DropCase> &info) { return info.param.name; });

// The errors an open can raise, each with its message.
struct OpenErrorCase
{
    const char *name;
    // Throws the exception of the case from within the open callback.
    std::function<void()> raise;
    QString message;
};

class MkWorkspaceFileDropErrorTest : public MkWorkspaceFileDropTargetTest,
                                     public testing::WithParamInterface<OpenErrorCase>
{
};

TEST_P(MkWorkspaceFileDropErrorTest, TurnsTheOpenErrorIntoItsMessage)
{
    const QString path = h.writeNote(QStringLiteral("a.md"));
    QStringList opened;
    // A bare target without a page: the open callback is replaced, so the error can be produced at
    // will.
    MkWorkspaceFileDropTarget dropTarget;
    QStringList messages;
    const std::function<void()> raise = GetParam().raise;
    dropTarget.setInputs({[&opened, raise](QString file) -> QCoro::Task<MkOpenSourceFileResult> {
                              opened.append(file);
                              // Throws inside the coroutine, so the error travels in the task and
                              // reaches the drop when it awaits the result.
                              raise();
                              co_return MkOpenSourceFileResult::opened;
                          },
                          [&messages](const QString &text) { messages.append(text); }});
    mkWaitFor(dropTarget.handleDrop({{path, false}}));
    // Shows that the open was tried once with the dropped path, so the message stems from the
    // error and not from an earlier check of the item.
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(messages, QStringList{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    OpenErrors, MkWorkspaceFileDropErrorTest,
    testing::Values(
        OpenErrorCase{"FileError",
                      [] { throw MkFileSystemException(QStringLiteral("Permission denied")); },
                      MkWorkspaceFileDropTarget::kCouldNotOpen},
        OpenErrorCase{"FormatError",
                      [] { throw MkFormatException(QStringLiteral("Bad text")); },
                      MkWorkspaceFileDropTarget::kNotValidText},
        OpenErrorCase{"PlatformError",
                      [] {
                          throw MkPlatformException(QStringLiteral("denied"),
                                                    QStringLiteral("No access"));
                      },
                      MkWorkspaceFileDropTarget::kCouldNotAccess}),
    [](const testing::TestParamInfo<OpenErrorCase> &info) { return info.param.name; });

TEST_F(MkWorkspaceFileDropTargetTest, PassesOtherErrorsOnWithoutAMessage)
{
    MkWorkspaceFileDropTarget dropTarget;
    QStringList messages;
    dropTarget.setInputs({[](QString) -> QCoro::Task<MkOpenSourceFileResult> {
                              throw std::logic_error("broken");
                              // Not reached, but its co_return makes the lambda a coroutine.
                              // Without it the exception would leave the call itself instead of
                              // being kept in the task.
                              co_return MkOpenSourceFileResult::opened;
                          },
                          [&messages](const QString &text) { messages.append(text); }});
    // An error of no expected kind must come out of the drop unchanged, so that a programming
    // mistake is not passed off as a problem with the file.
    EXPECT_THROW(mkWaitFor(dropTarget.handleDrop({{h.writeNote(QStringLiteral("a.md")), false}})),
                 std::logic_error);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkWorkspaceFileDropTargetTest, ATargetGoneDuringTheOpenStillReportsItsOutcome)
{
    auto dropTarget = std::make_unique<MkWorkspaceFileDropTarget>();
    QStringList messages;
    dropTarget->setInputs({[](QString) -> QCoro::Task<MkOpenSourceFileResult> {
                               // Suspends the open long enough for the target to be changed and
                               // destroyed in the middle of it.
                               co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                               co_return MkOpenSourceFileResult::unsupportedText;
                           },
                           [&messages](const QString &text) { messages.append(text); }});
    // The task starts running when it is created and goes on to the sleep, so the open is already
    // under way when the next lines pull its target away.
    QCoro::Task<void> dropping = dropTarget->handleDrop({{h.writeNote(QStringLiteral("a.md")), false}});
    // A rebuild hands new inputs over while the file still opens, then the page goes.
    dropTarget->setInputs({});
    dropTarget.reset();
    // The message can arrive only if the running drop holds on to what it needs, since both the
    // inputs and the target are gone by now.
    mkWaitFor(std::move(dropping));
    EXPECT_EQ(messages, QStringList{MkWorkspaceFileDropTarget::kNotUtf8Text});
}

TEST_F(MkWorkspaceFileDropTargetTest, OpensADroppedNoteInTheActiveTabAndShowsAnOpenOneInItsTab)
{
    const QString first = h.writeNote(QStringLiteral("first.md"));
    const QString second = h.writeNote(QStringLiteral("sub/second.md"));
    h.openInActivePane(first);
    // Opens a second tab and makes it active, so showing the first note again is a visible change.
    MkDocumentPaneController &secondPane = h.openInNewTab(second);
    showWindow();
    ASSERT_EQ(activePath(), second);

    // Already open: its tab is shown, nothing opens again.
    drop({{first, false}});
    EXPECT_EQ(activePath(), first);
    // Still two documents: a repeated open would have added a third or replaced the second.
    EXPECT_EQ(h.documents.controllers().size(), 2);
    EXPECT_TRUE(dropMessages.isEmpty());

    // Not open: it replaces the active tab's clean note. A relative form is made absolute.
    const QString third = h.writeNote(QStringLiteral("third.md"));
    // Makes the second note active again, so it is the one the third note replaces and the count
    // stays at two.
    h.split->showDocumentInActivePane(secondPane);
    // The path takes a detour through "sub" and back. The active path must equal the plain one,
    // otherwise the same file could count as two different documents.
    drop({{QDir(h.root()).filePath(QStringLiteral("sub/../third.md")), false}});
    EXPECT_EQ(activePath(), third);
    EXPECT_EQ(h.documents.controllers().size(), 2);
    EXPECT_TRUE(dropMessages.isEmpty());
}

TEST_F(MkWorkspaceFileDropTargetTest, KeepingUnsavedChangesLeavesTheNoteAndOpensNothing)
{
    const QString open = h.writeNote(QStringLiteral("open.md"), "Open\n");
    h.openInActivePane(open);
    showWindow();
    // Unsaved text forces the question that a clean note would not raise.
    MkWorkspaceHarness::makeDirty(*h.split->activeController());
    // Scripts the answer before the drop, since the drop waits for it.
    h.decisions = {NoteCloseDecision::cancel};
    drop({{h.writeNote(QStringLiteral("other.md")), false}});
    // The question was asked exactly once, so the note stayed because of the answer and not
    // because the drop was ignored.
    EXPECT_EQ(h.confirmations, 1);
    EXPECT_EQ(activePath(), open);
    EXPECT_TRUE(h.split->activeController()->isDirty());
    // The user chose to keep the note: nothing to explain.
    EXPECT_TRUE(dropMessages.isEmpty());
    EXPECT_TRUE(h.messages.isEmpty());
    EXPECT_EQ(h.documents.controllers().size(), 1);
}

// What the open reports, and what the drop then says.
struct OpenOutcomeCase
{
    const char *name;
    MkOpenSourceFileResult result;
    // Empty where the drop should stay silent.
    QStringList messages;
};

class MkWorkspaceFileDropOutcomeTest : public MkWorkspaceFileDropTargetTest,
                                       public testing::WithParamInterface<OpenOutcomeCase>
{
};

TEST_P(MkWorkspaceFileDropOutcomeTest, SaysWhyOnlyForAFileThatIsNotText)
{
    MkWorkspaceFileDropTarget dropTarget;
    QStringList messages;
    // Copied out of the parameter, so the callback carries its own value.
    const MkOpenSourceFileResult result = GetParam().result;
    dropTarget.setInputs({[result](QString) -> QCoro::Task<MkOpenSourceFileResult> {
                              co_return result;
                          },
                          [&messages](const QString &text) { messages.append(text); }});
    mkWaitFor(dropTarget.handleDrop({{h.writeNote(QStringLiteral("a.md")), false}}));
    EXPECT_EQ(messages, GetParam().messages);
}

// A cancelled open is the user's own choice and a successful one can be seen, so just the
// unreadable text needs an explanation.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MkWorkspaceFileDropOutcomeTest,
    testing::Values(OpenOutcomeCase{"Opened", MkOpenSourceFileResult::opened, {}},
                    OpenOutcomeCase{"KeptTheCurrentNote", MkOpenSourceFileResult::cancelled, {}},
                    OpenOutcomeCase{"NotText", MkOpenSourceFileResult::unsupportedText,
                                    {MkWorkspaceFileDropTarget::kNotUtf8Text}}),
    [](const testing::TestParamInfo<OpenOutcomeCase> &info) { return info.param.name; });

TEST_F(MkWorkspaceFileDropTargetTest, ADragShowsTheHintUntilItLeavesOrDrops)
{
    showWindow();
    const QString path = h.writeNote(QStringLiteral("a.md"));
    ASSERT_TRUE(dragEnter({path}));
    EXPECT_TRUE(target().isDragging());
    EXPECT_TRUE(target().hint()->isVisible());
    // The hint covers the whole target, so every spot visibly accepts the drop.
    EXPECT_EQ(target().hint()->geometry(), target().rect());
    // Lying on top, the hint must let mouse events through to the widgets beneath it.
    EXPECT_TRUE(target().hint()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(target().hint()->accessibleName(),
              QStringLiteral("Drop Markdown or text file to open"));

    // Leaving must undo both the drag state and the visible hint, or the hint would stay over the
    // page after the drag has moved away.
    QDragLeaveEvent leave;
    QApplication::sendEvent(&target(), &leave);
    EXPECT_FALSE(target().isDragging());
    EXPECT_FALSE(target().hint()->isVisible());

    // A fresh drag, because the leave above ended the first one.
    ASSERT_TRUE(dragEnter({path}));
    dropEvent({path});
    EXPECT_FALSE(target().hint()->isVisible());
    // The hint is checked before this wait: it goes with the drop itself, while the file may take
    // longer to open.
    ASSERT_TRUE(settleUntil([&] { return activePath() == path; }));
}

TEST_F(MkWorkspaceFileDropTargetTest, UnderADialogThereIsNoHintAndADropDoesNothing)
{
    const QString open = h.writeNote(QStringLiteral("open.md"));
    h.openInActivePane(open);
    showWindow();
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    // The dialog has to be really on screen and registered as modal before the drags are sent, or
    // the refusal below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);

    const QString other = h.writeNote(QStringLiteral("other.md"));
    EXPECT_FALSE(dragEnter({other}));
    EXPECT_FALSE(target().isDragging());
    EXPECT_FALSE(target().hint()->isVisible());
    // Sent directly although the drag was refused, so the drop handler has to check for the dialog
    // on its own.
    dropEvent({other});
    // Two files would normally bring the message about one file at a time. The empty message list
    // below shows that the dialog check comes before the checks of the items.
    dropEvent({other, open});
    EXPECT_EQ(activePath(), open);
    EXPECT_TRUE(dropMessages.isEmpty());

    dialog.hide();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    // The dialog is looked for at each drag, so the target works again as soon as the dialog is
    // hidden.
    EXPECT_TRUE(dragEnter({other}));
}

} // namespace
