/*
 * Drives a document widget with real Qt key, mouse, focus and input method events and checks what
 * comes out: the exported Markdown, the commands sent, the scroll position and the caret bar. An
 * event reaches the widget, which hands a command to the fixture's callback; the callback notes it
 * and runs it on the editor whose view is showing, and the document changes. Layout, caret reveals
 * and blinking follow on a manual clock, so a test acts first, then pumps frames or advances the
 * timers, and then checks. Focus changes made through Qt are followed by processing the
 * application's events. Many expectations rest on the wording of the fixture note and on the caret
 * that the setup leaves in block 1.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/ime/mk_document_text_input_controller.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/document/mk_caret_overlay.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "mk_widget_test_host.h"
#include "support/mk_test_paths.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Gives an empty string when the fixture cannot be opened, which the setup reports as a failure of
// the note itself.
QString typingNote()
{
    QFile file(mkTestFixturePath(QStringLiteral("editor/typing.md")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Turns a command into a short string so that tests can compare whole command lists. An insertion
// carries its text, so a commit of "a" reads "insert a"; a type not tested for here becomes
// "other" and still shows up as an unexpected entry.
QString describe(const MkViewCommand &command)
{
    if (const auto *insert = dynamic_cast<const InsertTextCommand *>(&command)) {
        return QStringLiteral("insert ") + insert->text();
    }
    if (dynamic_cast<const InsertParagraphCommand *>(&command)) {
        return QStringLiteral("paragraph");
    }
    if (dynamic_cast<const PasteTextCommand *>(&command)) {
        return QStringLiteral("paste");
    }
    return QStringLiteral("other");
}

// Answers no caret rectangle at all, so a caret reveal can never resolve.
class NoGeometryOracle : public MkDocumentLayoutOracle
{
public:
    std::optional<QRectF> getCaretRect(const DocumentPosition &) const override { return {}; }
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &,
                                                             QPointF) const override
    {
        return {};
    }
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &,
                                                             QPointF) const override
    {
        return {};
    }
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &,
                                                        CaretLineBoundary) const override
    {
        return {};
    }
};

// One editor built through the facade over the typing note, shown in a focused 800 x 600 editing
// surface whose commands are recorded on their way to the facade. Frames, timers and the
// stopwatch all run on one manual clock.
class DocumentWidgetEditingTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        const QString markdown = typingNote();
        ASSERT_FALSE(markdown.isEmpty()) << "the fixture note";
        editor = openEditor(markdown, document);
        // The command is noted before it runs. The editor is looked up at call time rather than
        // captured, because a test may have swapped the widget to the second editor's view since
        // the widget was built.
        widget = std::make_unique<MkDocumentWidget>(
            editor->documentView(), [this](const MkViewCommand &command) {
                executed.append(describe(command));
                currentEditor().execute(command);
            });
        // The manual time sources go in before the widget is shown, so that its first frames
        // already run on the clock the tests control.
        widget->setTimeSources(timers, clock);
        // With animations off, a scroll reaches its target within the few frames a test pumps, and
        // exact pixel positions can be compared.
        editor->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        pump(6);
        // Offset 10 in block 1 falls just after "The first " (3 + 1 + 5 + 1 characters), in front
        // of "paragraph". The texts expected after typing, Enter and commits all depend on this
        // place.
        placeCaret(1, 10);
        focusEditor();
        settle();
        // What the untouched note exports (the codec's own final line end).
        original = source();
        // Anything recorded during the setup is dropped, so a test can compare the list exactly
        // with what its own input caused.
        executed.clear();
    }

    void TearDown() override
    {
        // The widget goes first because it shows a view that belongs to one of the editors; only
        // then are the editors disposed.
        widget.reset();
        if (secondEditor) {
            secondEditor->dispose();
        }
        editor->dispose();
    }

    // The document is handed to the caller through the second parameter because the editor is
    // built over it by reference. The caller must keep it alive for as long as the editor and must
    // dispose the editor, as the teardown does.
    std::unique_ptr<MkDocumentEditor> openEditor(const QString &markdown,
                                                 std::unique_ptr<MkDocument> &into)
    {
        into = MkDocument::fromMarkdown(markdown, std::nullopt);
        auto made = std::make_unique<MkDocumentEditor>(*into, services);
        made->setEditable(true);
        return made;
    }

    // Compares the address of the shown view with that of the second editor's view. The first
    // editor is the answer both when no second one exists and when the second exists but is not on
    // show.
    MkDocumentEditor &currentEditor() const
    {
        return secondEditor && widget->documentView() == &secondEditor->documentView()
            ? *secondEditor
            : *editor;
    }
    // This accessor and the ones below stay with the first editor even after the widget has been
    // swapped to the second, which lets a swap test check that the first note was left alone.
    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkScrollPosition &position() const { return view().scrollController(); }
    std::string source() const { return document->exportSource().toStdString(); }
    bool sourceContains(const QString &text) const
    {
        return document->exportSource().contains(text);
    }

    // Events are processed between the activation and the check so that pending focus changes are
    // delivered first.
    void focusEditor()
    {
        mkActivateAndFocus(*widget);
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus());
    }

    // Asks for the block in materialized form, since callers go on to place positions inside it.
    MkNode::Ptr topBlock(int index) const
    {
        return mkTopBlock(*document, index, /*materialize=*/true);
    }

    // Walks the top blocks in document order, materializing each one before its subtree is
    // searched, and stops after the block that holds a match. The subtree visit has no early exit,
    // so the test on the result is what keeps the first match from being overwritten. The visitor
    // gets a plain reference; the lookup by id turns it into a shared pointer. Null means that the
    // note has no such node.
    MkNode::Ptr firstOfKind(MkNodeKind kind) const
    {
        MkNode::Ptr found;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block && !found;
             block = nextTopBlockNode(*block)) {
            document->ensureNodeMaterialized(*block);
            block->forEachInSubtree([&](MkNode &node) {
                if (!found && node.nodeKind() == kind) {
                    found = document->root()->nodeById(node.id());
                }
            });
        }
        return found;
    }

    // Sets the caret directly in the first editor's view model, without a key or mouse event.
    void placeCaret(const MkNode::Ptr &node, qsizetype offset)
    {
        viewModel().moveCaretToPosition(DocumentPosition(node, TextNodePosition(offset)));
    }
    void placeCaret(int block, qsizetype offset) { placeCaret(topBlock(block), offset); }

    // Needs a caret to exist, because the optional is dereferenced unchecked.
    DocumentPosition caret() const { return *viewModel().rootNodeViewModel().caretPosition(); }

    // Null when the node has no view at present or its view is not a text view, so callers check
    // the result before using it.
    MkTextNodeLayout *layoutOf(const MkNode &node) const
    {
        const auto textView = std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(node.id()));
        return textView ? textView->textLayout().get() : nullptr;
    }

    // Imitates an input method in mid-composition. The cursor attribute counts from the start of
    // the preedit, so 2 in "ni" is after both letters, and its length of 1 marks the cursor as
    // visible. The format attribute underlines the preedit from 0 to its full length. Delivery is
    // synchronous.
    void sendPreedit(const QString &preedit, int cursor)
    {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        QList<QInputMethodEvent::Attribute> attributes{
            QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1),
            QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, int(preedit.size()),
                                         underline)};
        QInputMethodEvent event(preedit, attributes);
        QApplication::sendEvent(widget.get(), &event);
    }

    // The event's preedit is empty, so the same event both ends a running composition and delivers
    // the final text.
    void sendCommit(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(widget.get(), &event);
    }

    // The viewport's origin in the widget: where the view's global coordinates start.
    QPointF viewportOrigin() const
    {
        return widget->surface().viewport()->mapTo(widget.get(), QPointF(0, 0));
    }

    MkEditorServices services;
    std::string original;
    // The order of declaration matters: members are destroyed in reverse, so the widget goes
    // before both editors, and each editor before the document it was built over.
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocument> secondDocument;
    std::unique_ptr<MkDocumentEditor> secondEditor;
    std::unique_ptr<MkDocumentWidget> widget;
    // Descriptions of the commands that came through the widget, in order. A command a test runs
    // directly on an editor does not appear here.
    QStringList executed;
};

// ---- focus, typing and scrolling ----

TEST_F(DocumentWidgetEditingTest, TheWidgetIsTheFocusOfTheDocumentAndItsViewportProxiesToIt)
{
    EXPECT_TRUE(view().focusNode().hasFocus());
    EXPECT_TRUE(widget->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(widget->surface().focusProxy(), widget.get());
    EXPECT_EQ(widget->surface().viewport()->focusProxy(), widget.get());
    EXPECT_TRUE(widget->textInputController().isOpen());
    EXPECT_EQ(view().viewHost() != nullptr, true);

    // Losing the focus must also close the text input connection. The request that follows comes
    // from the document's side and has to travel back to the widget.
    widget->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(view().focusNode().hasFocus());
    EXPECT_FALSE(widget->textInputController().isOpen());
    view().focusNode().requestFocus();
    QApplication::processEvents();
    EXPECT_TRUE(widget->hasFocus()) << "the focus node's request reaches the widget";

    widget->clearFocus();
    QApplication::processEvents();
    // The click goes to the viewport, not to the widget, so the focus gets there through the
    // proxy.
    QTest::mouseClick(widget->surface().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_TRUE(widget->hasFocus()) << "a click into the document focuses the editor";
}

TEST_F(DocumentWidgetEditingTest, TheLayoutKeepsItsMarginsScrollBarAndMinimumHeight)
{
    EXPECT_EQ(widget->minimumHeight(), 240);
    EXPECT_EQ(widget->layout()->contentsMargins(), QMargins(16, 8, 0, 2));
    EXPECT_EQ(widget->surface().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(widget->surface().verticalScrollBar()->width(), 10);
    EXPECT_EQ(widget->surface().contentInsets().right, 26);
    // The caret layer covers the viewport exactly, which is why bar positions can be compared
    // directly with the view's caret rectangles in the caret tests.
    const QRect caretLayer = widget->caretOverlay().geometry();
    EXPECT_EQ(caretLayer.topLeft(), viewportOrigin().toPoint());
    EXPECT_EQ(caretLayer.size(), widget->surface().viewport()->size());
}

TEST_F(DocumentWidgetEditingTest, OverlaysStackInSlotOrderOverTheViewportAndHostsPlaceThemselves)
{
    auto *card = new QWidget;
    auto *selectionHandles = new QWidget;
    auto *mermaid = new QWidget;
    // This host has placed itself outside the visible area before it is handed over, and must keep
    // that geometry, while the card is stretched over the viewport.
    mermaid->setGeometry(-10000, -10000, 4, 4);
    widget->setOverlay(MkDocumentOverlaySlot::inlineCardEdit, card);
    widget->setOverlay(MkDocumentOverlaySlot::selectionHandles, selectionHandles);
    widget->setOverlay(MkDocumentOverlaySlot::mermaidRenderHost, mermaid);
    EXPECT_EQ(card->parentWidget(), widget.get());
    EXPECT_EQ(card->geometry(), widget->caretOverlay().geometry());
    EXPECT_EQ(mermaid->geometry(), QRect(-10000, -10000, 4, 4));
    // Qt keeps sibling widgets in stacking order in the child list, with later ones on top. The
    // overlays were set as card, handles, mermaid, yet the expected order from the bottom is
    // mermaid, caret, handles, card, so the slot decides and not the order of the calls.
    const QObjectList &children = widget->children();
    const auto at = [&](QObject *child) { return children.indexOf(child); };
    EXPECT_LT(at(&widget->surface()), at(mermaid));
    EXPECT_LT(at(mermaid), at(&widget->caretOverlay()));
    EXPECT_LT(at(&widget->caretOverlay()), at(selectionHandles));
    EXPECT_LT(at(selectionHandles), at(card));

    // The guarded pointer turns null when the widget is destroyed. No events are processed before
    // the check, so emptying the slot has to delete the card at once.
    QPointer<QWidget> replaced = card;
    widget->setOverlay(MkDocumentOverlaySlot::inlineCardEdit, nullptr);
    EXPECT_FALSE(replaced) << "the slot owned it";
    EXPECT_EQ(widget->overlay(MkDocumentOverlaySlot::inlineCardEdit), nullptr);
}

// Five keystrokes must merge into a single undo step: one Ctrl+Z has to bring back exactly the
// text exported at setup, not just remove the "o".
TEST_F(DocumentWidgetEditingTest, TypedHelloGoesWithOneUndo)
{
    QTest::keyClicks(widget.get(), QStringLiteral("hello"));
    pump(2);
    EXPECT_TRUE(sourceContains(QStringLiteral("The first hello"))) << source().substr(0, 80);
    QTest::keyClick(widget.get(), Qt::Key_Z, Qt::ControlModifier);
    pump(2);
    EXPECT_EQ(source(), original);
}

// Records the paint events of a widget.
class PaintRecorder : public QObject
{
public:
    QList<QRect> painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // An event's rectangle bounds the region to paint, in the watched widget's own
        // coordinates.
        if (event->type() == QEvent::Paint) {
            painted.append(static_cast<QPaintEvent *>(event)->rect());
        }
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

TEST_F(DocumentWidgetEditingTest, AKeystrokeRepaintsTheTextAndNotOnlyTheCaretsColumn)
{
    PaintRecorder recorder;
    QWidget *viewport = widget->surface().viewport();
    viewport->installEventFilter(&recorder);
    QTest::keyClick(widget.get(), Qt::Key_Q, Qt::NoModifier);
    // The caret's column repaints first (the bar moved), which lays the paragraph out; the
    // frame must still paint the rest.
    pump(2);
    viewport->removeEventFilter(&recorder);
    ASSERT_FALSE(recorder.painted.isEmpty());
    // One single event must cover the entire viewport. Several smaller rectangles that together
    // add up to it would not pass.
    const bool whole = std::any_of(recorder.painted.begin(), recorder.painted.end(),
                                   [&](const QRect &rect) { return rect.contains(viewport->rect()); });
    EXPECT_TRUE(whole);
}

// Splitting at offset 10 leaves "The first " in front and moves "paragraph of the note" behind a
// blank line. The caret is then at the start of the new paragraph, so Backspace joins the two and
// the export must match the original again.
TEST_F(DocumentWidgetEditingTest, EnterSplitsTheParagraphAndBackspaceJoinsItAgain)
{
    QTest::keyClick(widget.get(), Qt::Key_Return);
    pump(2);
    EXPECT_TRUE(sourceContains(QStringLiteral("The first")));
    EXPECT_TRUE(sourceContains(QStringLiteral("\n\nparagraph of the note"))) << source().substr(0, 120);
    QTest::keyClick(widget.get(), Qt::Key_Backspace);
    pump(2);
    EXPECT_EQ(source(), original);
}

TEST_F(DocumentWidgetEditingTest, PageDownNearTheEndStopsAtTheMaximumAndThreeLinesUpMove144Pixels)
{
    ASSERT_TRUE(position().hasDimensions());
    // The maximum is read again after this jump has settled, so the next jump starts 100 pixels
    // above the value that holds with the end of the note laid out. A page is far more than 100
    // pixels here, so Page Down has to be cut off at the maximum.
    view().jumpUserViewportTo(position().maxScrollExtent());
    settle();
    view().jumpUserViewportTo(position().maxScrollExtent() - 100);
    settle();
    QTest::keyClick(widget.get(), Qt::Key_PageDown);
    pump(2);
    EXPECT_DOUBLE_EQ(position().pixels(), position().maxScrollExtent());

    const double before = position().pixels();
    // A negative count scrolls up, and 144 pixels for three lines makes 48 a line.
    widget->scrollLine(-3);
    pump(2);
    EXPECT_DOUBLE_EQ(position().pixels(), before - 144);
}

TEST_F(DocumentWidgetEditingTest, ACaretMovedBelowTheViewportIsRevealed)
{
    ASSERT_DOUBLE_EQ(position().pixels(), 0);
    const MkNode::Ptr closing = topBlock(65);
    placeCaret(closing, 3);
    settle();
    EXPECT_GT(position().pixels(), 0);
    // The rectangle is measured from the top of the viewport, so the two bounds below mean that
    // the full height of the caret is visible, not just a part of it.
    const std::optional<QRectF> rect = view().getCaretRect(caret());
    ASSERT_TRUE(rect);
    EXPECT_GE(rect->top(), 0);
    EXPECT_LE(rect->bottom(), widget->surface().viewport()->height());
}

TEST_F(DocumentWidgetEditingTest, ARevealOfAnOlderCaretEffectDoesNothing)
{
    // The caret stays near the top of the note while the viewport moves past it, so a reveal that
    // does run must scroll upwards and is easy to tell from one that was ignored.
    view().jumpUserViewportTo(1500);
    settle();
    const double scrolled = position().pixels();
    ASSERT_GT(scrolled, 1000);
    const qint64 current = view().caretViewportEffectGeneration();
    // A reveal carries the generation of the caret effect it was asked for. One behind the current
    // generation is dropped and leaves nothing pending that a later scroll end could resume.
    widget->scheduleEnsureCaretVisible(current - 1);
    pump(3);
    EXPECT_DOUBLE_EQ(position().pixels(), scrolled);
    EXPECT_FALSE(widget->pendingRevealGeneration());

    widget->scheduleEnsureCaretVisible(current);
    pump(3);
    EXPECT_LT(position().pixels(), scrolled) << "a current one scrolls back to the caret";
    EXPECT_FALSE(widget->pendingRevealGeneration());
}

TEST_F(DocumentWidgetEditingTest, EightUnresolvedFramesEndTheRetriesAndAScrollEndResumesTheReveal)
{
    NoGeometryOracle oracle;
    // Without caret geometry each frame's attempt fails and schedules another, so frames 1 to 7
    // leave one scheduled and the eighth does not.
    view().setLayoutOracle(&oracle);
    const qint64 current = view().caretViewportEffectGeneration();
    widget->scheduleEnsureCaretVisible(current);
    for (int frame = 1; frame <= 7; ++frame) {
        pump(1);
        EXPECT_TRUE(widget->isCaretRevealScheduled()) << "frame " << frame;
    }
    pump(1);
    EXPECT_FALSE(widget->isCaretRevealScheduled()) << "eight tries, then it gives up";
    ASSERT_EQ(widget->pendingRevealGeneration(), current) << "kept for a later resume";

    QScrollBar *bar = widget->surface().verticalScrollBar();
    // Pressing and releasing the slider produces the end of a scroll without moving the position.
    bar->setSliderDown(true);
    bar->setSliderDown(false);
    EXPECT_TRUE(widget->isCaretRevealScheduled()) << "the scroll end resumed it";
    // The oracle is a local object, so the view must let go of it before the test returns. With it
    // gone the caret can be resolved again and the pending generation is cleared.
    view().setLayoutOracle(nullptr);
    pump(2);
    EXPECT_FALSE(widget->pendingRevealGeneration());
}

TEST_F(DocumentWidgetEditingTest, AHeightChangeUnderHalfAPixelStartsNoExtentTransition)
{
    const double height = widget->surface().viewport()->height();
    // 0.4 stays under the half pixel. The next height is 0.5 above this one and 0.9 above the real
    // one, which is enough to start a transition from either.
    widget->observeViewportExtent(0, height + 0.4);
    EXPECT_FALSE(widget->isExtentTransitionActive());
    widget->observeViewportExtent(0, height + 0.4 + 0.5);
    EXPECT_TRUE(widget->isExtentTransitionActive());
    // 139 + 1 = 140 ms: the transition must still be active one millisecond early, and no reveal
    // may be scheduled until it ends.
    timers.advance(139ms);
    EXPECT_TRUE(widget->isExtentTransitionActive());
    EXPECT_FALSE(widget->isCaretRevealScheduled());
    timers.advance(1ms);
    EXPECT_FALSE(widget->isExtentTransitionActive()) << "settled 140 ms after the last change";
    EXPECT_TRUE(widget->isCaretRevealScheduled()) << "the caret is brought back into view";
}

TEST_F(DocumentWidgetEditingTest, WheelScrollingEndsNinetyMillisecondsAfterTheLastChange)
{
    view().jumpUserViewportTo(400);
    EXPECT_TRUE(widget->reportsScrolling());
    // The second change comes at 60 ms and moves the deadline from 90 to 150 ms. At 120 ms
    // scrolling is therefore still reported, and the last 30 ms reach the deadline.
    timers.advance(60ms);
    view().jumpUserViewportTo(500);
    timers.advance(60ms);
    EXPECT_TRUE(widget->reportsScrolling()) << "the second change moved the deadline";
    timers.advance(30ms);
    EXPECT_FALSE(widget->reportsScrolling());
}

// ---- text input and composition ----

TEST_F(DocumentWidgetEditingTest, APreeditIsShownUnderlinedAtTheCaretWithoutTouchingTheNote)
{
    const MkNode::Ptr paragraph = topBlock(1);
    sendPreedit(QStringLiteral("ni"), 2);
    pump(3);
    EXPECT_EQ(source(), original);
    ASSERT_TRUE(view().imeComposition());
    MkTextNodeLayout *layout = layoutOf(*paragraph);
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->imeProjection());
    const MkImeTextProjection &projection = *layout->imeProjection();
    // The projection is the paragraph's text with the preedit spliced in at the caret. Two letters
    // at offset 10 give the composing range 10 to 12 with the caret at its end, while the
    // document's source is untouched.
    EXPECT_EQ(projection.text().mid(10, 2), QStringLiteral("ni"));
    EXPECT_EQ(projection.composingRange().contentStart(), 10);
    EXPECT_EQ(projection.composingRange().contentEnd(), 12);
    EXPECT_EQ(projection.caretOffset(), 12);
    bool underlined = false;
    // The preedit has to be a span of its own to carry the underline; if no child has exactly this
    // text, the flag stays false.
    for (const MkInlineSpan::Ptr &child : projection.span()->children()) {
        if (child->ownText() == QStringLiteral("ni")) {
            underlined = child->style() && child->style()->decoration
                && child->style()->decoration->underline;
        }
    }
    EXPECT_TRUE(underlined);

    const std::optional<QRectF> compositionCaret = layout->getImeCaretRect();
    ASSERT_TRUE(compositionCaret);
    // Qt wants the cursor rectangle in widget coordinates, while the layout answers in the view's,
    // so the viewport's origin is added.
    const QRectF reported = widget->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(reported, compositionCaret->translated(viewportOrigin()));
}

TEST_F(DocumentWidgetEditingTest, CommittingTheCharacterInsertsItOnce)
{
    sendPreedit(QStringLiteral("ni"), 2);
    pump(2);
    sendCommit(QString::fromUtf8("你"));
    pump(2);
    EXPECT_FALSE(view().imeComposition());
    EXPECT_EQ(document->exportSource().count(QString::fromUtf8("你")), 1);
    EXPECT_TRUE(sourceContains(QString::fromUtf8("The first 你paragraph"))) << source().substr(0, 80);
    // The composed letters must leave no trace in the note. This works only as long as the fixture
    // text itself has no "ni" in it.
    EXPECT_FALSE(sourceContains(QStringLiteral("ni")));
    // A single entry also shows that the preedit sent no command of its own.
    EXPECT_EQ(executed, QStringList{QString::fromUtf8("insert 你")});
}

TEST_F(DocumentWidgetEditingTest, CommitsWithLineBreaksBecomeOnePasteOrParagraphBreaks)
{
    struct Case
    {
        QString commit;
        QStringList commands;
    };
    // Text mixed with a line break goes in as one paste, while a commit of breaks alone gives one
    // paragraph command per break, with a lone carriage return counting as one. The note keeps the
    // result of each case, so only the commands are compared.
    const QList<Case> cases = {
        {QStringLiteral("a\r\nb"), {QStringLiteral("paste")}},
        {QStringLiteral("\r"), {QStringLiteral("paragraph")}},
        {QStringLiteral("\n\n"), {QStringLiteral("paragraph"), QStringLiteral("paragraph")}},
    };
    for (const Case &entry : cases) {
        executed.clear();
        sendCommit(entry.commit);
        pump(2);
        EXPECT_EQ(executed, entry.commands) << entry.commit.toStdString();
    }
}

TEST_F(DocumentWidgetEditingTest, AKeyAndACommitOfTheSameLetterInOneTurnGiveOneLetter)
{
    // No events are processed between the key and the commit, so both fall in the same turn of the
    // event loop and count as one input. The second half processes events in between, which ends
    // the turn.
    QTest::keyClick(widget.get(), Qt::Key_A, Qt::NoModifier);
    sendCommit(QStringLiteral("a"));
    pump(2);
    EXPECT_EQ(executed, QStringList{QStringLiteral("insert a")});

    executed.clear();
    QTest::keyClick(widget.get(), Qt::Key_A, Qt::NoModifier);
    QApplication::processEvents();
    sendCommit(QStringLiteral("a"));
    pump(2);
    EXPECT_EQ(executed, (QStringList{QStringLiteral("insert a"), QStringLiteral("insert a")}))
        << "a commit in a later turn is the user's own";
}

TEST_F(DocumentWidgetEditingTest, AFocusRequestMadeBeforeAWidgetShowsTheNoteWaitsForIt)
{
    // A note just opened asks for the keyboard before any widget shows it.
    secondEditor = openEditor(QStringLiteral("A new note\n"), secondDocument);
    secondEditor->documentView().focusNode().requestFocus();
    // With the focus taken away first, the widget can only regain it by serving the request that
    // is waiting on the new note.
    widget->clearFocus();
    QApplication::processEvents();
    widget->setDocumentView(secondEditor->documentView());
    EXPECT_TRUE(widget->hasFocus()) << "the widget that comes to show the note takes it";
    EXPECT_TRUE(secondEditor->documentView().focusNode().hasFocus());

    // The request is served once: showing the first note takes nothing from elsewhere.
    widget->clearFocus();
    widget->setDocumentView(view());
    QApplication::processEvents();
    EXPECT_FALSE(widget->hasFocus());
}

TEST_F(DocumentWidgetEditingTest, CommitsInViewModeAreDropped)
{
    // The widget keeps the focus here, so it is the loss of editability alone that closes the
    // input connection. Turning it back on must reopen the connection without a new focus event.
    editor->setEditable(false);
    pump(2);
    EXPECT_FALSE(widget->textInputController().isOpen());
    sendCommit(QStringLiteral("z"));
    pump(2);
    EXPECT_EQ(source(), original);
    EXPECT_TRUE(executed.isEmpty());

    editor->setEditable(true);
    pump(2);
    EXPECT_TRUE(widget->textInputController().isOpen()) << "editable again while focused";
}

TEST_F(DocumentWidgetEditingTest, SwappingTheViewClearsTheOldCompositionAndOpensInputForTheNewOne)
{
    sendPreedit(QStringLiteral("ni"), 2);
    pump(2);
    ASSERT_TRUE(view().imeComposition());
    secondEditor = openEditor(QStringLiteral("Another note\n"), secondDocument);
    widget->setDocumentView(secondEditor->documentView());
    // These checks run before any frame is pumped, so the swap itself has to detach the old view
    // and attach the new one.
    EXPECT_FALSE(view().imeComposition());
    EXPECT_FALSE(view().openTextInput());
    EXPECT_EQ(view().viewHost(), nullptr);
    EXPECT_TRUE(secondEditor->documentView().openTextInput());
    EXPECT_TRUE(widget->textInputController().isOpen());
    EXPECT_TRUE(secondEditor->documentView().focusNode().hasFocus());
    EXPECT_FALSE(view().focusNode().hasFocus());
    pump(4);

    // The fixture's caret helpers serve the first editor, so the caret is set here by hand. Offset
    // 7 is the end of "Another", which makes the result "Anotherx note".
    secondEditor->documentViewModel().moveCaretToPosition(DocumentPosition(
        firstTopBlockNodeIn(*secondDocument->root()), TextNodePosition(7)));
    pump(2);
    sendCommit(QStringLiteral("x"));
    EXPECT_TRUE(secondDocument->exportSource().startsWith(QStringLiteral("Anotherx note")))
        << secondDocument->exportSource().toStdString();
    EXPECT_EQ(source(), original);
}

// ---- the caret ----

TEST_F(DocumentWidgetEditingTest, AfterAMoveTheBarIsAbsentForOneFrameThenSolidAndBlinksOffLater)
{
    MkCaretOverlay &overlay = widget->caretOverlay();
    ASSERT_TRUE(overlay.isBarShown());
    placeCaret(1, 4);
    EXPECT_FALSE(overlay.isBarShown()) << "held back while the paragraph lays out";
    pump(1);
    ASSERT_TRUE(overlay.isBarShown());
    const std::optional<QRectF> rect = view().getCaretRect(caret());
    ASSERT_TRUE(rect);
    EXPECT_EQ(overlay.barGeometry().width(), 1);
    // The bar is placed on whole pixels, so the fractional caret rectangle is rounded before the
    // comparison.
    EXPECT_EQ(overlay.barGeometry().height(), qRound(rect->height()));
    EXPECT_EQ(overlay.barGeometry().top(), qRound(rect->top()));

    // Counted from the pumped frame, the bar goes off at 499 + 1 = 500 ms and is back at 1000 ms.
    timers.advance(499ms);
    EXPECT_TRUE(overlay.isBarShown());
    timers.advance(1ms);
    EXPECT_FALSE(overlay.isBarShown()) << "the first blink-off";
    timers.advance(500ms);
    EXPECT_TRUE(overlay.isBarShown());
}

TEST_F(DocumentWidgetEditingTest, InAListItemOrATableCellEveryUpdateHidesTheBarForOneFrame)
{
    for (const MkNodeKind kind : {MkNodeKind::ListItem, MkNodeKind::TableCell}) {
        const MkNode::Ptr node = firstOfKind(kind);
        ASSERT_TRUE(node);
        placeCaret(node, 1);
        settle();
        MkCaretOverlay &overlay = widget->caretOverlay();
        ASSERT_TRUE(overlay.isBarShown()) << int(kind);
        // Sends an update in which the caret has not moved. Inside a list item or table cell even
        // that hides the bar until the next frame; the paragraph at the end of the test gets the
        // same update and keeps its bar.
        view().interactionChanges().notifyListeners();
        EXPECT_FALSE(overlay.isBarShown()) << int(kind);
        pump(1);
        EXPECT_TRUE(overlay.isBarShown()) << int(kind);
    }
    placeCaret(2, 1);
    settle();
    view().interactionChanges().notifyListeners();
    EXPECT_TRUE(widget->caretOverlay().isBarShown()) << "a paragraph waits only after a move";
}

TEST_F(DocumentWidgetEditingTest, ASelectionHidesTheBarExceptWhileComposing)
{
    const MkNode::Ptr paragraph = topBlock(1);
    // Offsets 4 to 9 select the word "first". The range hides the bar, and starting a composition
    // must bring it back.
    viewModel().moveSelectionToPosition(DocumentPosition(paragraph, TextNodePosition(4)),
                                        DocumentPosition(paragraph, TextNodePosition(9)));
    settle();
    EXPECT_FALSE(widget->caretOverlay().isBarShown());
    sendPreedit(QStringLiteral("ni"), 2);
    settle();
    ASSERT_TRUE(view().imeComposition());
    EXPECT_TRUE(widget->caretOverlay().isBarShown());
}

TEST_F(DocumentWidgetEditingTest, WithoutFocusOrInViewModeThereIsNoBarAndNoBlinkTimer)
{
    MkCaretOverlay &overlay = widget->caretOverlay();
    ASSERT_TRUE(overlay.isBlinkTimerActive());
    // Two separate ways to lose the bar are tried, first the focus and then editability with the
    // focus restored. In both the blink timer has to stop as well, not just the drawing.
    widget->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(overlay.isBarShown());
    EXPECT_FALSE(overlay.isBlinkTimerActive());

    focusEditor();
    settle();
    ASSERT_TRUE(overlay.isBarShown());
    editor->setEditable(false);
    pump(1);
    EXPECT_FALSE(overlay.isBarShown());
    EXPECT_FALSE(overlay.isBlinkTimerActive());
}

TEST_F(DocumentWidgetEditingTest, AGenerationThatMovesOnBeforeTheCheckKeepsTheBarHidden)
{
    // A caret of its own, fed by hand, so the view can move on without telling it.
    MkCaretOverlay overlay(nullptr, &timers);
    // The inputs hold plain pointers to the view and its scroll controller, both of which outlive
    // this local overlay.
    MkCaretOverlayInputs inputs;
    inputs.caretPosition = caret();
    inputs.visible = true;
    inputs.view = &view();
    inputs.scrollController = &position();
    inputs.caretGeometryGeneration = view().caretGeometryGeneration();
    overlay.setInputs(inputs);
    ASSERT_TRUE(overlay.isBarShown());

    const qint64 before = view().caretGeometryGeneration();
    // Run directly on the editor, so this overlay hears of the change only when the test passes it
    // new inputs.
    editor->execute(InsertTextCommand(QStringLiteral("x")));
    ASSERT_NE(view().caretGeometryGeneration(), before);
    inputs.caretPosition = caret();
    inputs.caretGeometryGeneration = view().caretGeometryGeneration();
    // A new position and generation hide the bar and leave the overlay waiting for the next frame
    // to confirm that generation.
    overlay.setInputs(inputs);
    EXPECT_FALSE(overlay.isBarShown());
    const qint64 awaited = view().caretGeometryGeneration();
    editor->execute(InsertTextCommand(QStringLiteral("y")));
    ASSERT_NE(view().caretGeometryGeneration(), awaited) << "moved on before the check";
    // The first frame finds a generation newer than the one awaited, so the bar stays hidden and
    // the overlay waits once more. Nothing changes before the second frame, which shows the bar
    // without new inputs.
    pump(1);
    EXPECT_FALSE(overlay.isBarShown()) << "the check found another generation and waits again";
    pump(1);
    EXPECT_TRUE(overlay.isBarShown());
}

} // namespace
