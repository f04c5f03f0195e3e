/*
 * Tests the controller that stands between the platform's input method and the editor. Editing
 * values, input method events and input actions go in, and the commands they cause are recorded
 * and then run on a real editor, so a test can check both the command list and the resulting
 * source. A fake platform counts show, update and reset calls, and a manual frame scheduler lets a
 * test decide when a frame happens. Focus and pending key input are plain fields that the
 * controller reaches through its callbacks.
 */
#include "editor/mk_editor/view/ime/mk_document_text_input_controller.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/ime/mk_text_input_platform.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QCoreApplication>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the platform side and only records calls. A test clears `current` to act as if the
// connection had been lost.
class FakeTextInputPlatform : public MkTextInputPlatform
{
public:
    bool isCurrent() const override { return current; }
    void show() override { ++shows; }
    void update(Qt::InputMethodQueries queries) override { updates.append(queries); }
    void reset() override { ++resets; }

    bool current = true;
    int shows = 0;
    int resets = 0;
    QList<Qt::InputMethodQueries> updates;
};

// A facade editor over two paragraphs with the caret at the end of the first, and a controller
// whose commands are recorded before they run.
class TextInputControllerTest : public testing::Test
{
protected:
    TextInputControllerTest()
    {
        document = MkDocument::fromMarkdown(QStringLiteral("First\n\nSecond"), std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        first = std::dynamic_pointer_cast<MkParagraphNode>(firstTopBlockNodeIn(*document->root()));
        // The block is realized before the caret is placed in it. Offset 5 is the end of "First",
        // so committed text lands right after that word.
        editor->documentViewModel().realizeTopBlock(first);
        editor->documentViewModel().moveCaretToPosition(
            DocumentPosition(first, TextNodePosition(5)));

        MkDocumentTextInputCallbacks callbacks;
        callbacks.currentView = [this] { return &editor->documentView(); };
        callbacks.execute = [this](const MkViewCommand &command) {
            // Recorded before the editor runs it, so the log shows what the controller asked for
            // whatever the editor then does with it.
            executed.append(describe(command));
            editor->execute(command);
        };
        callbacks.hasFocus = [this] { return focused; };
        callbacks.isMounted = [] { return true; };
        callbacks.flushPendingInput = [this] { ++flushes; };
        // Giving up the focus is visible to the controller as well, because hasFocus reads the
        // same field.
        callbacks.releaseFocus = [this] { focused = false; };
        controller = std::make_unique<MkDocumentTextInputController>(std::move(callbacks), platform);
    }

    ~TextInputControllerTest() override
    {
        // The controller goes first because its callbacks use the editor. The editor is then
        // disposed while the document it was built on still exists.
        controller.reset();
        editor->dispose();
    }

    static QString describe(const MkViewCommand &command)
    {
        if (const auto *insert = dynamic_cast<const InsertTextCommand *>(&command)) {
            return QStringLiteral("insert ") + insert->text();
        }
        if (dynamic_cast<const InsertParagraphCommand *>(&command)) {
            return QStringLiteral("paragraph");
        }
        if (const auto *paste = dynamic_cast<const PasteTextCommand *>(&command)) {
            return QStringLiteral("paste ") + paste->text();
        }
        // Commands of any other type still leave an entry, so an unexpected one makes the list
        // comparison fail.
        return QStringLiteral("other");
    }

    void commit(const QString &text)
    {
        // Finished text has no composing range and has its caret at the end. A value with a range
        // would count as a composition still in progress.
        controller->handleEditingValue(MkImeEditingValue{text, std::nullopt, text.size(), text.size()});
    }

    QString source() const { return document->exportSource(); }

    // The order of these fields matters. The scheduler uses the clock and is installed before the
    // editor and controller are created, and destruction in reverse order removes it only after
    // both are gone.
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::shared_ptr<MkParagraphNode> first;
    FakeTextInputPlatform platform;
    std::unique_ptr<MkDocumentTextInputController> controller;
    QStringList executed;
    bool focused = true;
    int flushes = 0;
};

TEST_F(TextInputControllerTest, CommitsBecomeInsertionsParagraphBreaksOrOnePaste)
{
    struct Case
    {
        QString text;
        QStringList commands;
    };
    // Text made only of line breaks becomes one paragraph command per break, with "\r\n" counted
    // as a single break and "\n\n" as two. A break between other characters turns the whole text
    // into one paste, passed on unchanged.
    const QList<Case> cases = {
        {QStringLiteral("word"), {QStringLiteral("insert word")}},
        {QStringLiteral("a\r\nb"), {QStringLiteral("paste a\r\nb")}},
        {QStringLiteral("\r"), {QStringLiteral("paragraph")}},
        {QStringLiteral("\n\n"), {QStringLiteral("paragraph"), QStringLiteral("paragraph")}},
        {QStringLiteral("\r\n"), {QStringLiteral("paragraph")}},
    };
    for (const Case &entry : cases) {
        // Only the commands are compared, so the document may keep growing from case to case.
        executed.clear();
        commit(entry.text);
        EXPECT_EQ(executed, entry.commands) << entry.text.toStdString();
        EXPECT_TRUE(controller->lastEditingValue().text.isEmpty()) << "the platform value is reset";
    }
}

TEST_F(TextInputControllerTest, ACommitFirstRunsTheWaitingKeyRepeats)
{
    commit(QStringLiteral("x"));
    // Key repeats may still be waiting when text is committed. They have to run first to keep the
    // typing order.
    EXPECT_EQ(flushes, 1);
}

TEST_F(TextInputControllerTest, TheKeyEchoSwallowsOnlyTheSameTextInTheSameTurn)
{
    // The key path inserts a character and the platform may then commit the same one again. The
    // echo marks the text to ignore once.
    controller->setPendingKeyEventEcho(QStringLiteral("a"));
    commit(QStringLiteral("a"));
    EXPECT_TRUE(executed.isEmpty()) << "the key path inserted it already";
    EXPECT_FALSE(controller->pendingKeyEventEcho()) << "one-shot";

    controller->setPendingKeyEventEcho(QStringLiteral("a"));
    // A different text is not the echo of that key, so it is inserted.
    commit(QStringLiteral("b"));
    EXPECT_EQ(executed, QStringList{QStringLiteral("insert b")});

    executed.clear();
    controller->setPendingKeyEventEcho(QStringLiteral("a"));
    // The echo lasts only until the loop turns. A later "a" is new input and must not be lost.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->pendingKeyEventEcho()) << "expired when the event loop turned";
    commit(QStringLiteral("a"));
    EXPECT_EQ(executed, QStringList{QStringLiteral("insert a")});
}

TEST_F(TextInputControllerTest, AnEchoNeverSwallowsTheEndOfAComposition)
{
    // Starts a composition: the range from 0 to 1 covers the whole "a".
    controller->handleEditingValue(
        MkImeEditingValue{QStringLiteral("a"), DocumentTextRange(0, 1), 1, 1});
    controller->setPendingKeyEventEcho(QStringLiteral("a"));
    // The text equals the echo, but it ends a composition whose preedit never entered the
    // document. Swallowing it would lose the character.
    commit(QStringLiteral("a"));
    EXPECT_EQ(executed, QStringList{QStringLiteral("insert a")});
}

TEST_F(TextInputControllerTest, CommitsInViewModeAreDroppedAndThePlatformValueReset)
{
    editor->setEditable(false);
    commit(QStringLiteral("dropped"));
    EXPECT_TRUE(executed.isEmpty());
    EXPECT_EQ(source(), QStringLiteral("First\n\nSecond"));
    // The value is cleared even though nothing was inserted, so the dropped text cannot turn up
    // again in a later commit.
    EXPECT_TRUE(controller->lastEditingValue().text.isEmpty());
}

TEST_F(TextInputControllerTest, AnInputMethodEventCommitsBeforeItsNewPreedit)
{
    // Puts the caret after the first character of the preedit. The second number is the cursor's
    // length, and a nonzero one makes it visible.
    QList<QInputMethodEvent::Attribute> attributes{
        QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1)};
    QInputMethodEvent event(QStringLiteral("ka"), attributes);
    // One event carries both a commit and a new preedit. The "x" belongs to the text before the
    // preedit and must be inserted first.
    event.setCommitString(QStringLiteral("x"));
    controller->handleInputMethodEvent(event);
    EXPECT_EQ(executed, QStringList{QStringLiteral("insert x")});
    const MkImeEditingValue &value = controller->lastEditingValue();
    EXPECT_EQ(value.text, QStringLiteral("ka"));
    ASSERT_TRUE(value.composingRange);
    // The composing range spans the whole preedit "ka", from 0 to 2, and leaves out the committed
    // "x".
    EXPECT_EQ(value.composingRange->contentStart(), 0);
    EXPECT_EQ(value.composingRange->contentEnd(), 2);
    EXPECT_EQ(value.selectionExtent, 1) << "the caret is the Cursor attribute";
    EXPECT_EQ(source(), QStringLiteral("Firstx\n\nSecond")) << "the preedit stays out";

    // With neither commit text nor preedit, the event ends the composition without inserting "ka".
    QInputMethodEvent empty;
    controller->handleInputMethodEvent(empty);
    EXPECT_FALSE(MkDocumentTextInputController::isComposing(controller->lastEditingValue()));
    EXPECT_EQ(executed.size(), 1) << "an empty event only ends the composition";
}

TEST_F(TextInputControllerTest, TheNewlineActionBreaksTheParagraphAndOthersDoNothing)
{
    controller->handleInputAction(MkTextInputAction::none);
    EXPECT_TRUE(executed.isEmpty());
    controller->handleInputAction(MkTextInputAction::newline);
    EXPECT_EQ(executed, QStringList{QStringLiteral("paragraph")});
}

TEST_F(TextInputControllerTest, OpeningClosingAndThePlatformsClose)
{
    controller->open();
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(platform.shows, 1);
    controller->open();
    EXPECT_EQ(platform.shows, 2) << "an open, current connection is only shown again";

    controller->close();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(platform.resets, 1);

    controller->open();
    // Here the platform ends the connection, not the editor. The controller then also calls
    // releaseFocus, which clears `focused`.
    controller->handleConnectionClosed();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_FALSE(focused) << "the document gives up the focus with the platform's close";

    editor->setEditable(false);
    controller->open();
    EXPECT_FALSE(controller->isOpen()) << "no connection in view mode";
}

TEST_F(TextInputControllerTest, AResetForgetsAConnectionThatIsNoLongerCurrent)
{
    controller->open();
    // The controller still believes it is open. Resetting its state makes it ask the platform and
    // drop the connection.
    platform.current = false;
    controller->resetState();
    EXPECT_FALSE(controller->isOpen());
}

TEST_F(TextInputControllerTest, TheInputItemAnswersWithAnEmptyValueAndPlainTextHints)
{
    EXPECT_TRUE(controller->inputMethodQuery(Qt::ImEnabled).toBool());
    const int hints = controller->inputMethodQuery(Qt::ImHints).toInt();
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(hints & Qt::ImhNoAutoUppercase);
    EXPECT_TRUE(hints & Qt::ImhMultiLine);
    // The platform is told of an empty text with the caret at 0, although the document holds
    // "First" and the caret is at 5.
    EXPECT_EQ(controller->inputMethodQuery(Qt::ImSurroundingText).toString(), QString());
    EXPECT_EQ(controller->inputMethodQuery(Qt::ImCursorPosition).toInt(), 0);
    editor->setEditable(false);
    EXPECT_FALSE(controller->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(TextInputControllerTest, GeometryUpdatesWaitForTheFrameAndCoalesce)
{
    controller->open();
    // Removes whatever opening the connection reported, so the checks below see only the scheduled
    // updates.
    platform.updates.clear();
    controller->scheduleGeometryUpdate();
    controller->scheduleGeometryUpdate();
    EXPECT_TRUE(platform.updates.isEmpty());
    // Requests are carried out when a frame runs, and with the manual scheduler that happens only
    // here.
    scheduler.pumpFrame();
    // No widget lays the caret out here, so no rectangle goes to the platform.
    EXPECT_TRUE(platform.updates.isEmpty());
    EXPECT_EQ(scheduler.hasPendingCallbacks(), false) << "one callback for both requests";
}

TEST(TextInputControllerText, AsciiPrintableMeansSpaceToTilde)
{
    EXPECT_TRUE(MkDocumentTextInputController::isAsciiPrintableText(QStringLiteral(" ~az")));
    // Empty text counts as not printable, so callers need no separate check for it.
    EXPECT_FALSE(MkDocumentTextInputController::isAsciiPrintableText(QString()));
    EXPECT_FALSE(MkDocumentTextInputController::isAsciiPrintableText(QStringLiteral("\t")));
    EXPECT_FALSE(MkDocumentTextInputController::isAsciiPrintableText(QStringLiteral("é")));
    // This character is stored as two UTF-16 units, both far outside the ASCII range.
    EXPECT_FALSE(MkDocumentTextInputController::isAsciiPrintableText(QString::fromUtf8("\xF0\x9F\x98\x80")));
    // 0x7F comes directly after "~" (0x7E) and marks the upper limit of the range.
    EXPECT_FALSE(MkDocumentTextInputController::isAsciiPrintableText(QString(QChar(0x7F))));
}

} // namespace
