/*
 * Checks that a very long paragraph is parsed, given view models and laid out only as far as the
 * viewport needs, and that whatever needs the whole text still gets it. The fixture opens a note
 * and compares the part read so far with a separate parse of the whole line. Scroll jumps followed
 * by settle() make the document read on, and hasPendingTail(), readPartOf() and the child count
 * tell how far it got. Running counters of walked children, visited nodes and line break passes
 * show that a step works only on what is new. Typing, copying, a far caret and search must then
 * act on the whole line, while reading alone leaves the exported source as it was.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include "mk_widget_test_host.h"
#include "support/mk_marked_long_line.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

QString markedLine(int words)
{
    return mkMarkedLongLine(words, false);
}

QStringList inlineMarkdownOf(const QList<MkNode::Ptr> &nodes)
{
    // One entry for each node, so comparing two lists also catches nodes split at other places:
    // "a", "b" is not equal to "ab".
    QStringList markdown;
    for (const MkNode::Ptr &node : nodes) {
        markdown.append(node->markdownText());
    }
    return markdown;
}

// A note of a heading, one paragraph of about 400,000 characters and a closing line, in an
// 800 x 600 editor.
class PartlyReadBlockTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        // Set before openNote(), which hands the services to the editor it builds.
        services.clipboard = &clipboard;
        line = markedLine(45000);
        openNote(QStringLiteral("# Long\n\n") + line + QStringLiteral("\n\nAfter.\n"));
    }

    void openNote(const QString &note, QSize size = {800, 600})
    {
        // A test may open another note after SetUp() has opened the first. The old widget and
        // editor must go before `document` is replaced below, since they were built on it.
        if (editor) {
            TearDown();
        }
        markdown = note;
        // Exported from a document of its own that is not shown, so the view cannot affect it.
        // Taking the export and not `note` itself allows for anything the codec writes in another
        // form.
        asRead = MkDocument::fromMarkdown(markdown, std::nullopt)->exportSource();
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView(),
                                                    [this](const MkViewCommand &command) {
                                                        editor->execute(command);
                                                    });
        widget->setTimeSources(timers, clock);
        editor->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(size);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        pump(6);
        QApplication::processEvents();
        settle();
    }

    void TearDown() override
    {
        widget.reset();
        editor->dispose();
        // A null editor tells openNote() that there is nothing to take down.
        editor.reset();
    }

    // The paragraph is the note's block at `index`.
    int paragraphIndex = 1;

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkScrollPosition &position() const { return view().scrollController(); }
    // Not materialised: asking for the whole block is what the tests look at.
    MkParagraphNode &paragraph() const
    {
        // The cast to a reference throws std::bad_cast when the block is no paragraph, so a wrong
        // paragraphIndex fails at once. The node is looked up on each call, so no test holds on to
        // one across an edit.
        return dynamic_cast<MkParagraphNode &>(*mkTopBlock(*document, paragraphIndex));
    }
    QStringList wholeRead() const
    {
        // Parsed straight from `line` without the document, which makes it an independent measure
        // for the part read. Each call parses the whole line again.
        return inlineMarkdownOf(MkMarkdownInlineCodec::parseParagraphInlineNodes(line));
    }

    // How many of the paragraph's children have a view model and a node view.
    std::pair<qsizetype, qsizetype> presentedChildren() const
    {
        qsizetype models = 0;
        qsizetype views = 0;
        // Only nodes already read are among the children, so the unread tail adds to neither
        // count, and both can equal childCount() while a tail is pending.
        for (const MkNode::Ptr &child : paragraph().children()) {
            models += viewModel().rootNodeViewModel().hasNodeViewModel(*child) ? 1 : 0;
            views += view().rootNodeView()->maybeGetNodeView(*child) ? 1 : 0;
        }
        return {models, views};
    }

    // For use after something needed the whole block. It compares with a parse of `line`, so it
    // fits only while the paragraph's text is unedited.
    void expectWholeAndPresented()
    {
        EXPECT_FALSE(paragraph().hasPendingTail());
        EXPECT_EQ(inlineMarkdownOf(paragraph().children()), wholeRead());
        const auto [models, views] = presentedChildren();
        EXPECT_EQ(models, paragraph().childCount()) << "every node read has its view model";
        EXPECT_EQ(views, paragraph().childCount()) << "and its view";
    }

    // The paragraph's laid-out text as its view built it.
    std::shared_ptr<MkTextNodeLayout> paragraphLayout() const
    {
        const auto textView = std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(paragraph()));
        // Null when the paragraph has no text view.
        return textView ? textView->textLayout() : nullptr;
    }

    // What a build handed to the layout: the text, the code ranges and each span's text and
    // style.
    struct BuiltText
    {
        QString text;
        QList<std::pair<qsizetype, qsizetype>> codeRanges;
        QList<std::pair<QString, const MkTextStyle *>> spans;
        // Held so that the styles named stay the live ones.
        MkInlineSpan::Ptr top;
        bool operator==(const BuiltText &other) const
        {
            // `top` is left out, because two builds may hold different span objects for the same
            // text. Styles are compared by address, so two builds match only if they use the very
            // same style objects.
            return text == other.text && codeRanges == other.codeRanges && spans == other.spans;
        }
    };
    BuiltText builtText() const
    {
        BuiltText built;
        const std::shared_ptr<MkTextNodeLayout> layout = paragraphLayout();
        if (!layout) {
            // The ASSERT macros return without a value and cannot be used in a function that
            // returns one, so the failure is added by hand and an empty result is returned.
            ADD_FAILURE() << "the paragraph has no layout";
            return built;
        }
        built.text = layout->text();
        for (const DocumentTextRange &range : layout->inlineCodeRanges()) {
            built.codeRanges.append({range.contentStart(), range.contentEnd()});
        }
        built.top = layout->inlineSpan();
        if (!built.top) {
            return built;
        }
        // A long line holds style runs: each run's text and style stand for a span's.
        if (const auto &runs = built.top->styleRuns()) {
            // A run stores only its end and starts where the one before ended: ends of 5 and 12
            // give the texts of offsets 0 to 5 and 5 to 12.
            qsizetype start = 0;
            for (const MkInlineSpan::StyleRun &run : runs->runs) {
                built.spans.append({built.top->ownText().mid(start, run.end - start),
                                    runs->styleOf(run).get()});
                start = run.end;
            }
            return built;
        }
        for (const MkInlineSpan::Ptr &span : built.top->children()) {
            built.spans.append({span->ownText(), span->styleOrNull()});
        }
        return built;
    }

    // Members are destroyed in reverse order, so the services and the clipboard they point to
    // outlive the editor declared further down.
    MkEditorServices services;
    MkFakeClipboard clipboard;
    QString line;
    QString markdown;
    // What the note writes when nothing in it was read.
    QString asRead;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(PartlyReadBlockTest, OpeningBuildsNodesAndViewsOnlyForTheShownPart)
{
    const qsizetype whole = wholeRead().size();
    // Makes sure that the upper bound below, a tenth of the whole, is over 2,000 nodes and so well
    // clear of the lower bound of 100.
    ASSERT_GT(whole, 20000);
    ASSERT_TRUE(paragraph().hasPendingTail()) << "the paragraph is shown from its first part";
    const qsizetype read = paragraph().childCount();
    EXPECT_GT(read, 100);
    EXPECT_LT(read, whole / 10);
    // The part read must be an exact beginning of the whole parse; a last node cut short at the
    // end of the part would differ here.
    EXPECT_EQ(inlineMarkdownOf(paragraph().children()), wholeRead().mid(0, read));
    const auto [models, views] = presentedChildren();
    EXPECT_EQ(models, read);
    EXPECT_EQ(views, read);
    EXPECT_EQ(document->exportSource(), asRead);
    // The unread part takes its room: the note is about as tall as the whole line's text.
    EXPECT_GT(position().maxScrollExtent(), 50 * 600);
}

TEST_F(PartlyReadBlockTest, ScrollingReadsAheadOfTheViewportAndToTheEnd)
{
    const qsizetype first = paragraph().childCount();
    // The first part holds a few screens of text.
    view().jumpUserViewportTo(position().pixels() + 10 * 600);
    settle();
    ASSERT_TRUE(paragraph().hasPendingTail());
    EXPECT_GT(paragraph().childCount(), first) << "read on before the viewport reached the tail";

    // Reading on can move the end of the note further down, so the jump is repeated until no tail
    // is left. The limit of 400 ends a loop that makes no headway, and the check after it then
    // fails.
    for (int step = 0; step < 400 && paragraph().hasPendingTail(); ++step) {
        view().jumpUserViewportTo(position().maxScrollExtent());
        settle();
    }
    expectWholeAndPresented();
    EXPECT_EQ(document->exportSource(), asRead);
    EXPECT_TRUE(document->history().undoStack().isEmpty()) << "reading is no edit";
}

TEST_F(PartlyReadBlockTest, AReadOnStepBuildsOnlyTheNewNodesAndKeepsTheOldViews)
{
    const qsizetype first = paragraph().childCount();
    QList<const MkNodeView *> oldViews;
    for (const MkNode::Ptr &child : paragraph().children()) {
        // Only addresses are kept, to be compared after the scroll; they are not followed.
        oldViews.append(view().rootNodeView()->maybeGetNodeView(*child).get());
    }
    ASSERT_FALSE(oldViews.contains(nullptr));
    // The unread part is room below the text, not text.
    ASSERT_TRUE(paragraphLayout());
    EXPECT_EQ(paragraphLayout()->text(), paragraph().text());

    // The counter belongs to the class and also counts earlier work, so only its growth is used.
    // With 1,000 nodes read and 800 added, up to 810 walks pass, while walking all again would
    // take 1,800.
    const qint64 walked = MkRichTextNodeView::inlineChildWalkCount();
    view().jumpUserViewportTo(position().pixels() + 10 * 600);
    settle();
    ASSERT_TRUE(paragraph().hasPendingTail());
    const qsizetype added = paragraph().childCount() - first;
    ASSERT_GT(added, 0);
    // The other blocks of the note have a child or two each.
    EXPECT_LE(MkRichTextNodeView::inlineChildWalkCount() - walked, added + 10)
        << "the spans of the nodes read before are taken as they were, not walked again";
    // The same addresses as before mean that the old views were kept and not rebuilt.
    for (qsizetype index = 0; index < first; ++index) {
        EXPECT_EQ(view().rootNodeView()->maybeGetNodeView(*paragraph().childAt(index)).get(),
                  oldViews.at(index))
            << index;
    }
    const auto [models, views] = presentedChildren();
    EXPECT_EQ(models, paragraph().childCount());
    EXPECT_EQ(views, paragraph().childCount());
    EXPECT_EQ(paragraphLayout()->text(), paragraph().text());
}

TEST_F(PartlyReadBlockTest, AReadOnStepCountsOnlyTheNewNodesIntoTheRetainedCost)
{
    MkLazyViewportController &lazy = view().lazyViewport();
    ASSERT_TRUE(lazy.retainedTopBlocks().find(paragraph().id())) << "the paragraph is retained";
    const qsizetype first = paragraph().childCount();
    // Like the walk counter, this one is shared by the class, so the test takes the difference.
    const qint64 visited = MkLazyViewportController::retainedCostNodeVisitCount();
    view().jumpUserViewportTo(position().pixels() + 10 * 600);
    settle();
    ASSERT_TRUE(paragraph().hasPendingTail());
    const qsizetype added = paragraph().childCount() - first;
    ASSERT_GT(added, 0);
    // The other blocks of the note have a node or two each.
    EXPECT_LE(MkLazyViewportController::retainedCostNodeVisitCount() - visited, added + 10)
        << "the nodes read before are not counted again";

    // The cost grown step by step is the cost counted whole.
    const auto *retained = lazy.retainedTopBlocks().find(paragraph().id());
    ASSERT_TRUE(retained);
    const MkLazyViewportController::RetainedTopBlock whole =
        MkLazyViewportController::retainedCostOf(paragraph());
    // Adding up step by step could count a node twice or miss one at the seam between two parts; a
    // fresh count of the whole paragraph would show that.
    EXPECT_EQ(retained->nodes, whole.nodes);
    EXPECT_EQ(retained->viewBytes, whole.viewBytes);
    // The controller's own total has to grow along with the paragraph's entry, so it is checked
    // against the sum over the retained blocks.
    qsizetype total = 0;
    for (const auto &[id, cost] : lazy.retainedTopBlocks()) {
        total += cost.nodes;
    }
    EXPECT_EQ(lazy.retainedNodeCount(), total);
}

TEST_F(PartlyReadBlockTest, TextBuiltStepByStepIsTheTextOfAWholeBuild)
{
    for (int step = 0; step < 400 && paragraph().hasPendingTail(); ++step) {
        // Three screens at a time make the text grow in many small builds, each adding to the one
        // before.
        view().jumpUserViewportTo(position().pixels() + 3 * 600);
        settle();
    }
    ASSERT_FALSE(paragraph().hasPendingTail());
    const BuiltText stepwise = builtText();
    EXPECT_EQ(stepwise.text, paragraph().text());
    // Makes sure there are many code ranges to compare, since their offsets have to be right
    // across every seam between two steps.
    EXPECT_GT(stepwise.codeRanges.size(), 1000);

    // No tail is pending any more, so the text built after this refresh comes from the whole
    // paragraph at once.
    view().refreshDocumentViewModel();
    settle();
    const BuiltText whole = builtText();
    // The fields are compared one by one before the full comparison, so that a failure says which
    // of them differs.
    EXPECT_EQ(stepwise.text, whole.text);
    EXPECT_EQ(stepwise.codeRanges, whole.codeRanges);
    EXPECT_EQ(stepwise.spans.size(), whole.spans.size());
    EXPECT_TRUE(stepwise == whole) << "the same spans in the same styles";
}

TEST_F(PartlyReadBlockTest, ReadOnStepsStayAFewScreensLongAndMoveNothingInView)
{
    // Half way down the note, most of the line is read.
    view().jumpUserViewportTo(position().maxScrollExtent() / 2);
    settle();
    ASSERT_TRUE(paragraph().hasPendingTail());
    const std::optional<std::pair<qsizetype, qsizetype>> before = document->readPartOf(paragraph());
    ASSERT_TRUE(before);
    // The pair holds the characters read and the length of the whole source. With over 100,000
    // read, a step that doubled the part would stand out from one of a few screens.
    ASSERT_GT(before->first, 100000);

    // A row of the read part laid out near the viewport, where the view shows it.
    const std::shared_ptr<MkTextNodeLayout> layout = paragraphLayout();
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->textPainter().laidOutRuns().isEmpty());
    // Counted back from the end of the last run laid out, so the position stands in front of text
    // that was already read before the next step.
    const qsizetype shown = layout->textPainter().laidOutRuns().last().second - 1000;
    const QRectF caret(0, 0, 1, 10);
    const double rowBefore =
        layout->textPainter().caretOffset({shown, MkPositionAffinity::downstream}, caret).y();
    const double pixels = position().pixels();

    // Stops at the first screen that makes the document read on, so the growth measured below is
    // not the sum over many screens. Twenty screens without a change end the loop, and the check
    // for growth fails.
    for (int screen = 0; screen < 20 && document->readPartOf(paragraph()) == before; ++screen) {
        view().jumpUserViewportTo(position().pixels() + 600);
        settle();
    }
    const std::optional<std::pair<qsizetype, qsizetype>> after = document->readPartOf(paragraph());
    ASSERT_TRUE(after);
    EXPECT_GT(after->first, before->first) << "read on";
    EXPECT_LT(after->first - before->first, 4 * MkMarkdownDocumentCodec::kShownPartCharacters)
        << "a step reads what comes into reach, not as much again as was read";

    // Back where `rowBefore` was taken, so that the rows around `shown` are near the viewport
    // again when they are measured.
    view().jumpUserViewportTo(pixels);
    settle();
    ASSERT_TRUE(paragraphLayout());
    EXPECT_DOUBLE_EQ(
        paragraphLayout()->textPainter().caretOffset({shown, MkPositionAffinity::downstream}, caret).y(),
        rowBefore)
        << "the rows read before keep their places";
    EXPECT_DOUBLE_EQ(position().pixels(), pixels);
}

TEST_F(PartlyReadBlockTest, TheUnreadEndTakesRoomAtTheRateOfThePartRead)
{
    const std::shared_ptr<MkTextNodeLayout> layout = paragraphLayout();
    ASSERT_TRUE(layout);
    const std::optional<std::pair<qsizetype, qsizetype>> part = document->readPartOf(paragraph());
    ASSERT_TRUE(part);
    const auto [read, length] = *part;
    // The unread source is then more than three times the part read, so its estimate decides most
    // of the paragraph's height.
    ASSERT_GT(length, 4 * read);
    // Markup and link targets make the source longer than its text: counted as text, the
    // unread source would put the part read higher up than it shows, and read on too late.
    const MkTextPainter &painter = layout->textPainter();
    const double unread = painter.trailingEstimateHeight();
    // height() includes the room kept for the unread end, which is taken off to leave the height
    // of the text that is really there.
    const double shown = painter.height() - unread;
    ASSERT_GT(shown, 0);
    // With 10,000 of 400,000 characters read this is 39: if the part read is 3,000 pixels high,
    // the unread end should take about 117,000, give or take 5 percent.
    const double expected = double(length - read) / double(read);
    EXPECT_NEAR(unread / shown, expected, 0.05 * expected);
}

// The index of the last segment of the painter that holds its layout; -1 for none.
qsizetype lastLaidOutSegment(const MkTextPainter &painter)
{
    const QList<std::pair<qsizetype, qsizetype>> runs = painter.laidOutRuns();
    if (runs.isEmpty()) {
        return -1;
    }
    const QList<qsizetype> starts = painter.segmentStarts();
    // The end of a run is exclusive, so the last character is one before it. With starts 0, 100,
    // 200 and a run ending at 200, the search for 199 finds index 2 and the result is segment 1;
    // without the - 1 it would be 2.
    return std::upper_bound(starts.cbegin(), starts.cend(), runs.last().second - 1)
        - starts.cbegin() - 1;
}

TEST_F(PartlyReadBlockTest, ScrollingOnThroughReadOnStepsBreaksEachShownSegmentOnce)
{
    // The first steps away from the top also lay out the blocks around the paragraph.
    for (int screen = 0; screen < 2; ++screen) {
        view().jumpUserViewportTo(position().pixels() + 300);
        settle();
    }
    const std::shared_ptr<MkTextNodeLayout> layout = paragraphLayout();
    ASSERT_TRUE(layout);
    const qsizetype firstChildren = paragraph().childCount();
    const qsizetype lastBefore = lastLaidOutSegment(layout->textPainter());
    ASSERT_GE(lastBefore, 0);
    // Taken after the first two steps, so that the passes for the blocks around the paragraph are
    // not in the difference.
    const qint64 passes = MkTextPainter::lineBreakPassCount();

    // Half a screen at a time, so no segment on the way is jumped over; a skipped one would make
    // the index grow by more than the passes.
    for (int screen = 0; screen < 40; ++screen) {
        view().jumpUserViewportTo(position().pixels() + 300);
        settle();
    }
    ASSERT_GT(paragraph().childCount(), firstChildren + 2000) << "read on several times";
    ASSERT_EQ(paragraphLayout(), layout) << "the layout is extended, not replaced";
    const qsizetype lastAfter = lastLaidOutSegment(layout->textPainter());
    ASSERT_GT(lastAfter, lastBefore);
    // Scrolling down lays out the segments that come near, one after the other; a step that
    // cut a shown segment again would break its rows once more.
    EXPECT_EQ(MkTextPainter::lineBreakPassCount() - passes, lastAfter - lastBefore);
}

TEST_F(PartlyReadBlockTest, TypingReadsTheBlockWholeAndUndoGivesTheNoteBack)
{
    viewModel().moveCaretToPosition(DocumentPosition(paragraph().childAt(0), TextNodePosition(0)));
    ASSERT_TRUE(paragraph().hasPendingTail()) << "a caret in the shown part needs no more";
    editor->execute(InsertTextCommand(QStringLiteral("X")));
    settle();
    // The paragraph starts at source offset 8, after "# Long\n\n", and the caret stood at its very
    // beginning.
    EXPECT_EQ(document->exportSource(),
              QString(asRead).insert(QStringLiteral("# Long\n\n").size(), u'X'));
    EXPECT_FALSE(paragraph().hasPendingTail());
    // expectWholeAndPresented() cannot be used here, because with the typed X the children no
    // longer match a parse of `line`.
    const auto [models, views] = presentedChildren();
    EXPECT_EQ(models, paragraph().childCount());
    EXPECT_EQ(views, paragraph().childCount());

    ASSERT_TRUE(editor->undo());
    settle();
    EXPECT_EQ(document->exportSource(), asRead);
}

TEST_F(PartlyReadBlockTest, SelectAllAndCopyTakeTheWholeNote)
{
    editor->execute(SelectAllCommand());
    editor->execute(CopySelectionCommand());
    settle();
    // The copied text comes without the line break that ends the note, so the expected text is
    // trimmed.
    EXPECT_EQ(clipboard.content().text, asRead.trimmed());
    expectWholeAndPresented();
}

TEST_F(PartlyReadBlockTest, ACaretPlacedBeyondTheReadPartReadsTheBlockFirst)
{
    // Ten characters before the end of the whole line's plain text. The next check makes sure that
    // this lies beyond what has been read.
    const qsizetype far = MkMarkdownInlineCodec::plainTextForParagraphLine(line).size() - 10;
    ASSERT_GT(far, paragraph().text().size());
    // The block is looked up without asking for it whole, so it is the caret move that has to read
    // the rest, not the test.
    viewModel().moveCaretToPosition(
        DocumentPosition(mkTopBlock(*document, 1), TextNodePosition(far)));
    settle();
    const std::optional<DocumentPosition> caret = viewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    // The offset must not be cut back to the end of the part that was read when the caret was
    // placed.
    EXPECT_EQ(caret->offset(), far);
    expectWholeAndPresented();
}

// How the view reads on before the first keystroke at the opening caret.
enum class ReadOnBeforeTyping { none, bigWindow, scrollingAway, manySteps };

struct OpeningCaretCase
{
    // Becomes the last part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char *name;
    ReadOnBeforeTyping readOn;
};

// SetUp() first opens the note with a heading; the test then replaces it with one that starts with
// the long paragraph.
class OpeningCaretTest : public PartlyReadBlockTest,
                         public testing::WithParamInterface<OpeningCaretCase>
{
};

TEST_P(OpeningCaretTest, TypingAtTheOpeningCaretAppendsAtTheLinesEnd)
{
    // A note opens with the caret at the end of its first text block: this paragraph's.
    paragraphIndex = 0;
    const ReadOnBeforeTyping readOn = GetParam().readOn;
    const QString note = line + QStringLiteral("\n\nAfter.\n");
    if (readOn == ReadOnBeforeTyping::bigWindow) {
        // A larger window needs more text to fill it, so the view reads on without any scrolling.
        openNote(note, {2400, 1600});
    } else {
        openNote(note);
    }
    ASSERT_TRUE(paragraph().hasPendingTail());
    const std::optional<std::pair<qsizetype, qsizetype>> opened = document->readPartOf(paragraph());
    ASSERT_TRUE(opened);
    if (readOn == ReadOnBeforeTyping::scrollingAway || readOn == ReadOnBeforeTyping::manySteps) {
        // 20 screens are 12,000 pixels and 6 are 3,600. Afterwards the view returns to the top, so
        // the keystroke comes from where the note was opened.
        const int screens = readOn == ReadOnBeforeTyping::manySteps ? 20 : 6;
        for (int screen = 0; screen < screens; ++screen) {
            view().jumpUserViewportTo(position().pixels() + 600);
            settle();
        }
        view().jumpUserViewportTo(0);
        settle();
    }
    // Part of the line must still be unread, or the end of the part read and the end of the line
    // would be the same place and the test would show nothing.
    ASSERT_TRUE(paragraph().hasPendingTail());
    const std::optional<std::pair<qsizetype, qsizetype>> read = document->readPartOf(paragraph());
    ASSERT_TRUE(read);
    if (readOn == ReadOnBeforeTyping::none) {
        EXPECT_EQ(read->first, opened->first);
    } else if (readOn == ReadOnBeforeTyping::bigWindow) {
        // `opened` was taken after openNote() had let the view settle, so it already includes this
        // reading on. The size is therefore compared with the constant for the first part.
        EXPECT_GT(read->first, MkMarkdownDocumentCodec::kShownPartCharacters + 8192)
            << "the big window read on while the open settled";
    } else {
        EXPECT_GT(read->first, opened->first) << "read on before the keystroke";
    }
    const std::optional<DocumentPosition> caret = viewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    // The opening caret moves along as the part read grows, unlike a caret that the user has
    // placed.
    EXPECT_EQ(caret->offset(), paragraph().contentLength()) << "at the end of what is read";

    editor->execute(InsertTextCommand(QStringLiteral("X")));
    settle();
    // The X belongs after the last character of the whole line, not where the part read ended at
    // the keystroke. The copy is needed because replace() changes the string it is called on.
    EXPECT_EQ(document->exportSource(), QString(asRead).replace(line, line + u'X'));
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(document->exportSource(), asRead);
}

// The cases run under names such as
// ReadOn/OpeningCaretTest.TypingAtTheOpeningCaretAppendsAtTheLinesEnd/NoReadOn.
INSTANTIATE_TEST_SUITE_P(
    ReadOn, OpeningCaretTest,
    testing::Values(OpeningCaretCase{"NoReadOn", ReadOnBeforeTyping::none},
                    OpeningCaretCase{"BigWindow", ReadOnBeforeTyping::bigWindow},
                    OpeningCaretCase{"ScrollingAwayAndBack", ReadOnBeforeTyping::scrollingAway},
                    OpeningCaretCase{"ManyReadOnSteps", ReadOnBeforeTyping::manySteps}),
    [](const testing::TestParamInfo<OpeningCaretCase> &info) { return info.param.name; });

TEST_F(PartlyReadBlockTest, ACaretOrSelectionTheUserPlacedStaysWhereItIsThroughAReadOn)
{
    paragraphIndex = 0;
    openNote(line + QStringLiteral("\n\nAfter.\n"));
    ASSERT_TRUE(paragraph().hasPendingTail());
    const MkNode::Ptr block = mkTopBlock(*document, 0);
    // Both offsets count characters of the inline Markdown source, not of the shown text, so the
    // test also covers positions that are not in content space.
    const DocumentSelection placed(DocumentPosition::inlineMarkdown(block, 40),
                                   DocumentPosition::inlineMarkdown(block, 900));
    const auto readOn = [this] {
        const qsizetype before = paragraph().childCount();
        for (int screen = 0; screen < 10; ++screen) {
            view().jumpUserViewportTo(position().pixels() + 600);
            settle();
        }
        // The result says whether any nodes were added; without that, an unmoved caret would prove
        // nothing.
        return paragraph().childCount() > before;
    };
    // First a caret, with base and extent at 40, then the range from 40 to 900. The second round
    // goes on from where the first one scrolled to.
    for (const DocumentSelection &selection :
         {DocumentSelection(placed.base(), placed.base()), placed}) {
        viewModel().setSelectionSilently(selection);
        // The later comparison is with what the view model stored and not with `selection`, so it
        // holds even if storing changes the form of a position.
        const std::optional<DocumentSelection> stored = viewModel().selection();
        ASSERT_TRUE(stored);
        ASSERT_TRUE(readOn());
        ASSERT_TRUE(paragraph().hasPendingTail());
        const std::optional<DocumentSelection> after = viewModel().selection();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->base().offset(), stored->base().offset());
        EXPECT_EQ(after->extent().offset(), stored->extent().offset());
        // An equal offset in another offset space could be another place in the text, so the space
        // is compared as well.
        EXPECT_EQ(after->base().offsetSpace(), stored->base().offsetSpace());
    }

    // A caret the user put in content space just before the end of the part read is theirs
    // too: it stays.
    const qsizetype end = paragraph().contentLength();
    // If the part read ends at 10,000, this caret stands at 9,999. A rule that moved any caret
    // near the end would carry it along like the opening caret.
    viewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(block, TextNodePosition(end - 1)));
    ASSERT_TRUE(readOn());
    ASSERT_TRUE(viewModel().rootNodeViewModel().caretPosition());
    EXPECT_EQ(viewModel().rootNodeViewModel().caretPosition()->offset(), end - 1);
}

TEST_F(PartlyReadBlockTest, FindCountsMatchesInTheUnreadPartAndReplaceAllReplacesThem)
{
    // Words near the line's end, in plain runs, bold runs, link labels and code spans.
    const QString query = QStringLiteral("w4499");
    // Counted in the plain text of the whole line, where link destinations are left out, so
    // matches in the unread part are expected too.
    const qsizetype expected = MkMarkdownInlineCodec::plainTextForParagraphLine(line).count(query);
    ASSERT_GE(expected, 10);
    view().updateSearchQuery(query);
    settle();
    EXPECT_EQ(viewModel().rootNodeViewModel().searchMatchCount(), expected);

    view().replaceAllSearchMatches(QStringLiteral("Q"));
    settle();
    // The search is run again so that the count comes from the text after the replacement. "Q"
    // does not contain the query, so nothing may be left.
    view().updateSearchQuery(query);
    settle();
    EXPECT_EQ(viewModel().rootNodeViewModel().searchMatchCount(), 0);
    const QString written = document->exportSource();
    EXPECT_EQ(written.count(QStringLiteral("(https://example.com/w4499")),
              asRead.count(QStringLiteral("(https://example.com/w4499")))
        << "link destinations are no text and stay";
    // Each match shrinks from 5 characters to 1, so ten matches make the source 40 characters
    // shorter. Any other change in length, such as lost markup, would break the sum.
    EXPECT_EQ(written.size(), asRead.size() - expected * (query.size() - 1));
}

} // namespace
