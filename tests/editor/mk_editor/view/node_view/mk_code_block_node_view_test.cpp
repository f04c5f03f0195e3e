/*
 * Lays out notes of code blocks without a window and checks what their views show: plain or
 * highlighted code, Mermaid diagrams, scratch boards and the buttons and label over them. A test
 * opens Markdown, may place the caret, then builds, and builds again after a change to see how the
 * kept views respond. Highlighting comes from a thread of its own, so the tests hold that thread
 * with a semaphore and run the event loop to receive its answer. Rebuild requests are read from
 * the tree's list of notified node ids.
 */
#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/view/layout/mk_fake_mermaid_render_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_overlay_row.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_stack_box.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_language_overlay.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"
#include "foundation/mk_manual_timer_factory.h"
#include "mk_node_view_test_support.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QImage>
#include <QSemaphore>

#include <gtest/gtest.h>

namespace {

// Whether some run of the tree has the keyword colour.
bool hasKeywordRun(const MkInlineSpan::Ptr &span)
{
    // A layout that shows plain code may have no span at all, which counts as having no keyword.
    if (!span) {
        return false;
    }
    // A span without a style, or with another colour, is not the end of the search: its children
    // are still looked through, depth first, until one run matches.
    if (const std::optional<MkTextStyle> style = span->style();
        style && style->color == MkArgb(0xFFD73A49)) {
        return true;
    }
    for (const MkInlineSpan::Ptr &child : span->children()) {
        if (hasKeywordRun(child)) {
            return true;
        }
    }
    return false;
}

// A coroutine because the engine asks for its data root asynchronously; this one answers at once,
// with a fixed path.
QCoro::Task<QString> engineDataRoot()
{
    co_return QStringLiteral("/data");
}

// A note of code blocks, laid out with a Mermaid engine whose page never answers.
class CodeBlockViewTest : public testing::Test
{
protected:
    // Opens the note but builds nothing, so that a test can place the caret or hold the
    // highlighter before the first build. The editable flag is set on the root view model, so it
    // has to follow the opening of the tree.
    void open(const QString &markdown, bool editable)
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = MkFakeMermaidRenderHost::factory(record);
        dependencies.timers = &timers;
        dependencies.localDataRoot = engineDataRoot;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
        tree.open(markdown);
        tree.rootViewModel->setEditable(editable);
    }

    // May be called again after a selection change or a rebuild request. Each call makes a new
    // context, column and root box, while the node views stay in the root view; a view taken from
    // viewOf before a build can therefore be checked after it.
    void build()
    {
        tree.context =
            MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()), mkPinnedTestStyle());
        auto scope = std::make_shared<MermaidRenderScope>();
        // Looks the engine up at each call rather than holding it, through the fixture, which has
        // to outlive the scope.
        scope->engine = [this] { return engine.get(); };
        tree.context.mermaidRenderScope = scope;
        QList<std::shared_ptr<MkRenderBox>> children;
        for (const MkNode::Ptr &block : tree.blocks)
            children.append(tree.rootView->buildKeyedChild(tree.context,
                                                           *tree.rootView->getNodeView(block->id())));
        auto column = std::make_shared<MkNodeBox>();
        column->setChildren(children);
        tree.box = column;
        tree.box->attachAsRoot(tree.owner);
        // The width is bounded by 600 and the height is not, so the height of the box comes from
        // its content alone and the tests can compare it between builds.
        tree.box->layout(MkBoxConstraints{0, 600, 0, MkBoxConstraints::kInfinity});
    }

    // Builds while the highlighter's thread is busy, so that the code shows plain; bounded, so
    // that a build that waits after all shows as a failure, not a hang.
    void buildWithTheHighlighterBusy()
    {
        // Shared with the engine's thread, which may still be waking when the build returns.
        auto busy = std::make_shared<QSemaphore>();
        // The semaphore starts without permits, so this task blocks the thread until the release
        // below, or for ten seconds at most. It is posted before the build so that the
        // highlighting the build asks for has to queue behind it.
        MkHighlightJsEngine::instance().postToEngineThread(
            [busy] { busy->tryAcquire(1, 10000); }, [] {});
        build();
        busy->release();
    }

    // A wait for the highlighter's thread, bounded so that a failure cannot hang the run.
    void waitUntilAskedToRebuild(const MkNode &node)
    {
        const QDeadlineTimer deadline(60000);
        // The request arrives through this thread's event loop, so sleeping here would never see
        // it. Events are processed in slices of up to 10 ms until the node is notified or a minute
        // has passed; callers check afterwards which of the two ended the wait.
        while (!tree.notified.contains(node.id()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // The cast is to a reference, so a block with another kind of view throws std::bad_cast
    // instead of giving a null pointer.
    MkCodeBlockNodeView &viewOf(int block) const
    {
        return dynamic_cast<MkCodeBlockNodeView &>(
            *tree.rootView->getNodeView(tree.blocks.at(block)->id()));
    }

    // For code blocks only: their child at index 1 is the code body, after the opening fence. Both
    // ends of the selection are the same position, which makes it a caret.
    void placeCaretIn(int block)
    {
        const MkNode::Ptr body = tree.blocks.at(block)->children().at(1);
        tree.rootViewModel->setSelection(DocumentSelection(DocumentPosition(body, TextNodePosition(0)),
                                                           DocumentPosition(body, TextNodePosition(0))));
    }

    // For a node of any kind, such as the paragraph after a diagram, where the caret is outside
    // the code block.
    void placeCaretIn(const MkNode::Ptr &node)
    {
        const DocumentPosition at(node, TextNodePosition(0));
        tree.rootViewModel->setSelection(DocumentSelection(at, at));
    }

    // The order of these members matters: the timers refer to the clock, and the tree's build
    // context reaches the engine through the scope. Members are destroyed in reverse, so the tree
    // goes before the engine and the timers before the clock.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    std::shared_ptr<MkFakeMermaidRenderHost::Record> record =
        std::make_shared<MkFakeMermaidRenderHost::Record>();
    std::unique_ptr<MkMermaidRenderEngine> engine;
    MkNodeViewTreeFixture tree;
};

// Block 0 is the diagram and block 1 a paragraph, which gives the caret a place outside the
// diagram.
const QString kFlowchart = QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n\nAfter.\n");

} // namespace

TEST_F(CodeBlockViewTest, CodeShowsPlainUntilItsHighlightingArrivesThenIsBuiltAgain)
{
    // The build does not wait for a highlighter that is busy: the code is plain, the body asks
    // to be built again when its highlighting is made, and then shows it.
    const QString code = QStringLiteral("return 1; // arrives later");
    open(QStringLiteral("```cpp\n") + code + QStringLiteral("\n```\n"), true);
    buildWithTheHighlighterBusy();
    const MkNode::Ptr body = tree.blocks.at(0)->children().at(1);
    ASSERT_TRUE(tree.layoutOf(*body));
    EXPECT_FALSE(hasKeywordRun(tree.layoutOf(*body)->inlineSpan()));
    // The highlighter is free again, but no events have been processed since, so its answer has
    // not reached the view.
    EXPECT_FALSE(tree.notified.contains(body->id()));
    const double plainHeight = tree.box->size().height();

    waitUntilAskedToRebuild(*body);
    ASSERT_EQ(tree.notified.count(body->id()), 1);
    build();
    ASSERT_TRUE(tree.layoutOf(*body));
    EXPECT_TRUE(hasKeywordRun(tree.layoutOf(*body)->inlineSpan()));
    EXPECT_EQ(tree.layoutOf(*body)->inlineSpan()->plainText(), code);
    // Highlighting may change colours but not the size of the block, or the text below would jump
    // when it arrives.
    EXPECT_EQ(tree.box->size().height(), plainHeight);
}

// A block of thousands of lines scrolled to its middle when its highlighting arrives: it is
// applied once, the block keeps its height and every shown line its place, and once its rows are
// all laid out they are those of the highlighted text laid out whole.
TEST_F(CodeBlockViewTest, ALongBlocksHighlightingArrivingWhileScrolledKeepsTheShownLinesInPlace)
{
    // Long lines that wrap first, short ones after: the rows of the first say little of the rest.
    QString code;
    // 200 long lines come first and 1800 short ones follow. A height estimated for the whole from
    // the first rows would be off, which is the hard case for keeping lines in place.
    for (int line = 0; line < 2000; ++line) {
        code += line < 200 ? QStringLiteral("int scrolled_%1 = next(%1, first_argument, "
                                            "second_argument, third_argument); // a long line\n")
                                 .arg(line)
                           : QStringLiteral("x%1;\n").arg(line % 10);
    }
    // Drops the last newline, as the one before the closing fence is not part of the body; the
    // text can then be compared with the body's as it is.
    code.chop(1);
    open(QStringLiteral("```cpp\n") + code + QStringLiteral("\n```\n"), true);
    buildWithTheHighlighterBusy();
    const MkNode::Ptr body = tree.blocks.at(0)->children().at(1);
    const std::shared_ptr<MkTextNodeLayout> plain = tree.layoutOf(*body);
    ASSERT_TRUE(plain);
    // No span here means that the code is still plain, so what is measured below is the state
    // before the highlighting.
    ASSERT_FALSE(plain->inlineSpan());
    // The painter has to hold the text in several segments, or the test would not reach the case
    // of a text laid out in parts.
    ASSERT_GT(plain->textPainter().segmentCount(), 4);

    // An 800 px screen at a scroll offset, painted and laid out as frames do.
    const auto showAt = [this](double scroll) {
        // Two frames, so that the second paints with whatever the layout after the first has
        // changed.
        for (int frame = 0; frame < 2; ++frame) {
            QImage screen(600, 800, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&screen);
            // The clip marks the 800 px of the screen; with the box painted at minus the scroll
            // offset, that is the part of the box from scroll to scroll + 800.
            painter.setClipRect(QRectF(0, 0, 600, 800));
            tree.box->paint(painter, QPointF(0, -scroll));
            painter.end();
            tree.box->layout(MkBoxConstraints{0, 600, 0, MkBoxConstraints::kInfinity});
        }
    };
    // Scrolled from the top to the middle, a screen at a time.
    double scroll = 0;
    // The height is read again at each step because it may change as rows are laid out. With a
    // steady height of 5000 the loop shows 0, 800, 1600 and 2400 and stops at 3200, which
    // showMiddle then shows.
    while (scroll < tree.box->size().height() / 2) {
        showAt(scroll);
        scroll += 800;
    }
    const auto showMiddle = [&showAt, scroll] { showAt(scroll); };
    showMiddle();
    const double plainHeight = tree.box->size().height();
    // Lines from near the top of the screen down.
    const qsizetype middleLine =
        code.indexOf(QLatin1Char('\n'),
                     plain->textPainter().positionForOffset(QPointF(5, scroll + 50)).offset)
        + 1;
    QList<qsizetype> shownOffsets;
    for (int line = 0; line < 30; ++line) {
        // The offsets are spread over different columns: 0, 38, 76 and so on to 228 from the first
        // line, then 259 where the added remainder falls back to 0, and 1074 for the last.
        shownOffsets.append(middleLine + line * 37 + (line % 7));
    }
    QList<QRectF> plainCarets;
    for (const qsizetype offset : shownOffsets) {
        const std::optional<QRectF> caret = plain->getCaretRect(offset);
        ASSERT_TRUE(caret);
        // Each caret has to lie on the screen or within 400 px of it, as only lines near the
        // screen are promised to stay in place.
        ASSERT_GT(caret->top(), scroll - 400);
        ASSERT_LT(caret->bottom(), scroll + 1200);
        plainCarets.append(*caret);
    }

    waitUntilAskedToRebuild(*body);
    ASSERT_EQ(tree.notified.count(body->id()), 1);
    build();
    const std::shared_ptr<MkTextNodeLayout> highlighted = tree.layoutOf(*body);
    ASSERT_TRUE(highlighted && highlighted->inlineSpan());
    EXPECT_TRUE(highlighted->inlineSpan()->hasStyleRuns());
    EXPECT_EQ(highlighted->inlineSpan()->plainText(), code);
    EXPECT_TRUE(highlighted->textPainter().isRestyle());
    EXPECT_EQ(tree.box->size().height(), plainHeight);
    for (qsizetype index = 0; index < shownOffsets.size(); ++index) {
        // The left side is an optional, so a caret that can't be found compares unequal and fails
        // too.
        EXPECT_EQ(highlighted->getCaretRect(shownOffsets.at(index)), plainCarets.at(index))
            << shownOffsets.at(index);
    }
    // Painting the highlighted code must not lead to a further rebuild request.
    showMiddle();
    EXPECT_EQ(tree.notified.count(body->id()), 1) << "applied once";

    const MkTextPainter &shown = highlighted->textPainter();
    // Called for its effect, the result being dropped: it has the remaining rows laid out before
    // they are compared.
    shown.lineMetrics();
    // The reference for the comparison: the same span, style, width and text, given to a painter
    // that has never seen the plain code.
    const MkTextPainter whole(*highlighted->inlineSpan(), highlighted->textStyle(),
                              Qt::LeftToRight, {}, highlighted->layoutWidth(), code);
    ASSERT_EQ(shown.lineMetrics().size(), whole.lineMetrics().size());
    EXPECT_DOUBLE_EQ(shown.height(), whole.height());
    const QRectF caret(0, 0, 1, 10);
    // A short line is 4 characters with its newline and 97 is one more than a multiple of 4, so
    // among those lines the samples move through all columns.
    for (qsizetype offset = 0; offset < code.size(); offset += 97) {
        EXPECT_EQ(shown.caretOffset({offset, MkPositionAffinity::downstream}, caret),
                  whole.caretOffset({offset, MkPositionAffinity::downstream}, caret))
            << offset;
    }
    for (const MkLineMetrics &row : whole.lineMetrics()) {
        EXPECT_EQ(shown.positionForOffset({40, row.baseline}),
                  whole.positionForOffset({40, row.baseline}));
    }
}

TEST_F(CodeBlockViewTest, AHighlightingThatArrivesAfterTheViewsAreGoneAsksNothingOfThem)
{
    const QString code = QStringLiteral("return 2; // arrives after the views");
    open(QStringLiteral("```cpp\n") + code + QStringLiteral("\n```\n"), true);
    // The task refers to this local, so the test must not end while the task runs; the wait for
    // the drain below also serves that.
    QSemaphore busy;
    MkHighlightJsEngine::instance().postToEngineThread([&busy] { busy.tryAcquire(1, 10000); },
                                                       [] {});
    build();
    // The note is closed while its highlighting is still being made.
    tree.box.reset();
    tree.rootView.reset();
    // Released only now, so that the highlighting is made when the boxes and the views no longer
    // exist.
    busy.release();
    // The engine's thread answers in order, so this answer comes after the highlighting's.
    bool drained = false;
    // The first function runs on the engine's thread and the second is delivered by this thread's
    // event loop, which the loop below has to keep running.
    MkHighlightJsEngine::instance().postToEngineThread([] {}, [&drained] { drained = true; });
    const QDeadlineTimer deadline(60000);
    while (!drained && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(drained);
    EXPECT_TRUE(tree.notified.isEmpty());
}

TEST_F(CodeBlockViewTest, AMermaidBlockOfBlankLinesShowsItsCodeAndNoEditButton)
{
    // A body of blank lines gives nothing to draw, so no preview is made and the code is the only
    // face of the stack. With the code already shown there is nothing for an edit button to open,
    // and the label keeps the capitals of the fence.
    open(QStringLiteral("```MMD\n\n\n```\n"), true);
    build();
    MkCodeBlockNodeView &view = viewOf(0);
    EXPECT_FALSE(view.isDiagramShown());
    EXPECT_FALSE(view.diagramPreview());
    ASSERT_EQ(view.stackBox().faceCount(), 1);
    EXPECT_TRUE(dynamic_cast<MkNodeBox *>(&view.stackBox().faceAt(0)));
    EXPECT_FALSE(view.overlayRow().editButton());
    EXPECT_EQ(view.overlayRow().languageOverlay().labelText(), QStringLiteral("MMD"));
}

TEST_F(CodeBlockViewTest, TheCaretShowsTheCodeAndKeepsTheDiagramBuilt)
{
    open(kFlowchart, true);
    // The caret goes into the paragraph's first inline child if it has one, else into the
    // paragraph itself; either is outside the diagram, which is therefore shown.
    placeCaretIn(tree.blocks.at(1)->children().isEmpty() ? tree.blocks.at(1)
                                                         : tree.blocks.at(1)->children().first());
    build();
    MkCodeBlockNodeView &view = viewOf(0);
    ASSERT_TRUE(view.isDiagramShown());
    MermaidDiagramPreview *diagram = view.diagramPreview();
    ASSERT_TRUE(diagram);
    EXPECT_EQ(diagram->source(), QStringLiteral("graph TD\n  A --> B"));
    // Kept to tell at the end whether moving the caret in and out made the diagram render again.
    const int generation = diagram->renderGeneration();
    ASSERT_TRUE(view.overlayRow().editButton());

    placeCaretIn(0);
    build();
    EXPECT_FALSE(view.isDiagramShown());
    // The same object, not an equal one: hiding the diagram must not throw its preview away. It
    // stays as face 0, offstage, and the code becomes face 1.
    EXPECT_EQ(view.diagramPreview(), diagram);
    ASSERT_EQ(view.stackBox().faceCount(), 2);
    EXPECT_TRUE(view.stackBox().isFaceOffstage(0));
    EXPECT_FALSE(view.stackBox().isFaceOffstage(1));
    // The offstage diagram takes no room: the block is as high as its code.
    EXPECT_EQ(view.stackBox().size().height(), view.stackBox().faceAt(1).size().height());
    EXPECT_FALSE(view.overlayRow().editButton());

    placeCaretIn(tree.blocks.at(1)->children().isEmpty() ? tree.blocks.at(1)
                                                         : tree.blocks.at(1)->children().first());
    build();
    EXPECT_TRUE(view.isDiagramShown());
    EXPECT_EQ(view.diagramPreview(), diagram);
    EXPECT_EQ(diagram->renderGeneration(), generation) << "an unchanged source renders no more";
    // With the caret outside, the code face is dropped instead of being hidden, so the diagram is
    // the only face again.
    ASSERT_EQ(view.stackBox().faceCount(), 1);
    EXPECT_FALSE(view.stackBox().isFaceOffstage(0));
}

TEST_F(CodeBlockViewTest, ReadOnlyShowsDiagramsAndBoardsWithoutEditing)
{
    open(QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n\n```mk-scratch\n{}\n```\n\n"
                        "```\nplain\n```\n"),
         false);
    // In an editable note this caret would bring up the code; in a read-only one the diagram has
    // to stay.
    placeCaretIn(0);
    build();
    EXPECT_TRUE(viewOf(0).isDiagramShown());
    EXPECT_TRUE(viewOf(1).isBoardShown());
    for (int block : {0, 1}) {
        EXPECT_FALSE(viewOf(block).overlayRow().editButton());
        EXPECT_FALSE(viewOf(block).overlayRow().drawButton());
        CodeLanguageOverlay &label = viewOf(block).overlayRow().languageOverlay();
        EXPECT_FALSE(label.claimsPointerDown({}));
        // Asked for directly, since the label claims no pointer press; the request must have no
        // effect in a read-only note.
        label.startEditing();
        EXPECT_FALSE(label.isEditing());
    }
    ASSERT_TRUE(viewOf(1).scratchBoardPreview());
    EXPECT_FALSE(viewOf(1).scratchBoardPreview()->isEditable());
    // The third block names no language and none can be chosen here, so its label is empty and
    // takes no room.
    EXPECT_TRUE(viewOf(2).overlayRow().languageOverlay().isEmpty());
    EXPECT_EQ(viewOf(2).overlayRow().languageOverlay().size(), QSizeF(0, 0));
}

TEST_F(CodeBlockViewTest, AnEditableBoardOffersDrawAndEditSource)
{
    open(QStringLiteral("```mk-scratch\n{}\n```\n\nAfter.\n"), true);
    placeCaretIn(tree.blocks.at(1)->children().isEmpty() ? tree.blocks.at(1)
                                                         : tree.blocks.at(1)->children().first());
    build();
    MkCodeBlockNodeView &view = viewOf(0);
    ASSERT_TRUE(view.isBoardShown());
    ASSERT_TRUE(view.overlayRow().drawButton());
    EXPECT_EQ(view.overlayRow().drawButton()->tooltip(), QStringLiteral("Draw"));
    EXPECT_EQ(view.overlayRow().drawButton()->glyph(), QStringLiteral("gesture"));
    ASSERT_TRUE(view.overlayRow().editButton());
    EXPECT_EQ(view.overlayRow().editButton()->tooltip(), QStringLiteral("Edit source"));
    // The row sits 6 px from the top right corner.
    const MkRenderBox &row = view.overlayRow();
    // The right edge is checked through offset plus width: in a stack 600 wide, a row 60 wide lies
    // at x 534, as 534 + 60 = 600 - 6.
    EXPECT_EQ(row.offset().y(), MkCodeBlockStackBox::kOverlayInset);
    EXPECT_EQ(row.offset().x() + row.size().width(),
              view.stackBox().size().width() - MkCodeBlockStackBox::kOverlayInset);

    // The button is a toggle. While drawing is on, the root view names this board's controller as
    // the active one; a second press ends the mode.
    view.overlayRow().drawButton()->press();
    EXPECT_TRUE(view.scratchBoardController()->isDrawingMode());
    EXPECT_EQ(tree.rootView->activeScratchBoardController(), view.scratchBoardController());
    view.overlayRow().drawButton()->press();
    EXPECT_FALSE(view.scratchBoardController()->isDrawingMode());
}

TEST_F(CodeBlockViewTest, OnlyAWholeBlockSelectionTintsTheDiagram)
{
    open(kFlowchart, false);
    const MkNode::Ptr block = tree.blocks.at(0);
    const qsizetype length = block->markdownLength();
    // A selection from 0 to the full Markdown length tints the diagram; one that ends a single
    // character earlier does not.
    const QList<std::pair<qsizetype, bool>> cases{{length, true}, {length - 1, false}};
    for (const auto &[end, tinted] : cases) {
        tree.rootViewModel->setSelection(DocumentSelection(
            DocumentPosition::inlineMarkdown(block, 0), DocumentPosition::inlineMarkdown(block, end)));
        build();
        // The note is read-only, so a selection inside the block does not swap the diagram for its
        // code and the tint can be seen in both cases.
        ASSERT_TRUE(viewOf(0).isDiagramShown());
        EXPECT_EQ(viewOf(0).stackBox().tint(),
                  tinted ? std::optional<MkArgb>(MkCodeBlockStackBox::kSelectionTint) : std::nullopt)
            << end;
    }
}
