/*
 * Runs a real banner and pane against note.md on disk and checks what the user sees when that file
 * changes, vanishes or becomes unreadable. A test rewrites or removes the file, has the pane
 * verify it, and then reads the banner's text, icon and reload button. Typing has to come before
 * the disk change, because a clean pane reloads by itself and the banner goes away. The question
 * about discarding edits is replaced by a coroutine that counts its calls in questions and returns
 * answer.
 */
#include "workspace/widgets/mk_external_file_banner.h"

#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QFuture>
#include <QLabel>
#include <QPromise>

#include <QCoroFuture>
#include <QPushButton>

namespace {

class ExternalFileBannerTest : public MkWorkspaceWidgetTest
{
protected:
    ExternalFileBannerTest()
    {
        pane = openPane(QStringLiteral("note.md"), "On disk");
        path = *pane->filePath();
        banner = new ExternalFileBanner(&window);
        layout->addWidget(banner);
        layout->addStretch(1);
        banner->setPane(pane);
        // The stub reads answer when it is asked, so a test can refuse one click and accept the
        // next without installing a new callback.
        banner->setDiscardConfirmation([this](QWidget *) -> QCoro::Task<bool> {
            ++questions;
            co_return answer;
        });
        showWindow();
    }

    void typeIntoPane(const QString &text)
    {
        MkDocumentEditor &editor = *pane->editor();
        MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
        // The block is materialized before the caret is moved into it. Position 0 puts the typed
        // text in front, so "Mine " gives "Mine On disk", which is why the tests check startsWith.
        editor.document().ensureNodeMaterialized(*block);
        editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
        pane->executeCommand(InsertTextCommand(text));
    }

    // Another program writes the file, and the pane looks at it again.
    void changeOnDisk(const QByteArray &bytes)
    {
        writeFile(QStringLiteral("note.md"), bytes);
        // The write alone is not what the tests rely on: they ask for the check explicitly and
        // wait for it, so the result does not depend on file watching.
        mkWaitFor(pane->verifyOpenedFileState());
        settleEvents();
    }

    // A hidden label can still hold old text, so this returns an empty string unless the banner is
    // really on screen.
    QString shownText() const { return banner->isVisible() ? banner->textLabel()->text() : QString(); }

    MkDocumentPaneController *pane = nullptr;
    QString path;
    ExternalFileBanner *banner = nullptr;
    int questions = 0;
    bool answer = false;
};

TEST_F(ExternalFileBannerTest, ACleanNoteShowsTheBannerOnlyUntilThePaneReloadedIt)
{
    EXPECT_FALSE(banner->isVisible());
    QStringList shown;
    // Connected after the banner, so it sees what the banner shows at each notification.
    QObject::connect(pane, &MkDocumentPaneController::changed, banner,
                     [&] { shown.append(shownText()); });
    changeOnDisk("Changed elsewhere");
    // Verification may return before the automatic reload is done, so the test polls for the
    // synchronized state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->openFileState() == MkOpenFileState::synchronized; }));
    settleEvents();

    // The message is gone by now. It can be found only in the texts recorded during the
    // notifications.
    EXPECT_TRUE(shown.contains(QStringLiteral("This file changed on disk."))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(pane->exportSource().trimmed(), QStringLiteral("Changed elsewhere"));
    EXPECT_EQ(questions, 0);
}

TEST_F(ExternalFileBannerTest, ADirtyNoteKeepsTheBannerThatSavingIsBlocked)
{
    typeIntoPane(QStringLiteral("Mine "));
    changeOnDisk("Theirs");
    // Gives an unwanted automatic reload time to happen. Without the pause, the banner could be
    // visible merely because the reload had not run yet.
    QTest::qWait(50);
    settleEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(),
              QStringLiteral("This file changed on disk while you were editing it. Save is "
                             "blocked to protect both versions."));
    EXPECT_EQ(banner->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->iconName(), QStringLiteral("warning"));
    EXPECT_TRUE(banner->reloadButton()->isVisible());
    EXPECT_EQ(banner->reloadButton()->text(), QStringLiteral("Reload"));
    EXPECT_TRUE(pane->exportSource().startsWith(QStringLiteral("Mine ")));
}

TEST_F(ExternalFileBannerTest, ReloadOnADirtyNoteAsksAndCancelKeepsEverything)
{
    typeIntoPane(QStringLiteral("Mine "));
    changeOnDisk("Theirs");
    ASSERT_TRUE(banner->isVisible());

    // Refusing must leave the typed text, the dirty flag and the banner as they were, so that the
    // same button can be used again below.
    answer = false;
    QTest::mouseClick(banner->reloadButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(pane->exportSource().startsWith(QStringLiteral("Mine ")));
    EXPECT_TRUE(pane->isDirty());

    answer = true;
    QTest::mouseClick(banner->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(pane->exportSource().trimmed(), QStringLiteral("Theirs"));
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->openFileState(), MkOpenFileState::synchronized);
}

TEST_F(ExternalFileBannerTest, ASecondReloadWhileTheQuestionIsOpenAsksNothingMore)
{
    typeIntoPane(QStringLiteral("Mine "));
    changeOnDisk("Theirs");
    // This promise keeps the question open for as long as the test needs. The coroutine is
    // suspended on answered until finish() is called, so answered must outlive the reload.
    QPromise<bool> pending;
    pending.start();
    QFuture<bool> answered = pending.future();
    banner->setDiscardConfirmation([&](QWidget *) -> QCoro::Task<bool> {
        ++questions;
        co_return co_await answered;
    });
    QTest::mouseClick(banner->reloadButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->reloadButton()->isEnabled());
    // The button is disabled, so the second reload is called directly. It has to complete while
    // the first question is still unanswered; if it waited for that answer, the test would hang
    // here.
    mkWaitFor(banner->reloadFromDisk());
    EXPECT_EQ(questions, 1);

    // The result goes in before finish(), since a finished promise takes no more results.
    pending.addResult(true);
    pending.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }));
    EXPECT_EQ(pane->exportSource().trimmed(), QStringLiteral("Theirs"));
    EXPECT_TRUE(banner->reloadButton()->isEnabled());
}

TEST_F(ExternalFileBannerTest, ADeletedFileOffersNoReload)
{
    ASSERT_TRUE(QFile::remove(path));
    mkWaitFor(pane->verifyOpenedFileState());
    settleEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(),
              QStringLiteral("This file was deleted or moved on disk. Use Save As to preserve "
                             "your open copy."));
    EXPECT_EQ(banner->iconName(), QStringLiteral("delete"));
    // With the file gone there is nothing to read back, so the message points to Save As instead.
    EXPECT_FALSE(banner->reloadButton()->isVisible());
}

TEST_F(ExternalFileBannerTest, AnUnreadableFileIsUnavailableWithReloadThatKeepsTheBannerWhileItStaysSo)
{
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The length 11 counts these two and the nine
    // characters after them.
    changeOnDisk(QByteArray("\xff\xfe not text", 11));
    ASSERT_EQ(pane->openFileState(), MkOpenFileState::unavailable);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(),
              QStringLiteral("This file provider is unavailable. Reconnect it or use Save As to "
                             "preserve your open copy."));
    EXPECT_EQ(banner->iconName(), QStringLiteral("cloud_off"));
    EXPECT_TRUE(banner->reloadButton()->isVisible());

    // A reload that still finds no text leaves the editor's text and the banner.
    mkWaitFor(banner->reloadFromDisk());
    settleEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(pane->exportSource().trimmed(), QStringLiteral("On disk"));

    // No verification runs between this write and the reload, so the reload itself has to read the
    // file again and clear the unavailable state.
    writeFile(QStringLiteral("note.md"), "Readable again");
    mkWaitFor(banner->reloadFromDisk());
    settleEvents();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(pane->exportSource().trimmed(), QStringLiteral("Readable again"));
}

} // namespace
