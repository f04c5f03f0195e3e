// What the views of a realised block hold on the heap: every realised inline run has a view, a
// view model, an entry in each registry and a span, so a long block or a big table pays each of
// them tens of thousands of times. Each test measures one of them over many objects, so that the
// allocator's rounding and the few blocks it hands out from its caches do not count.

#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"

#include "editor/mk_editor/document/model/mk_node_number_table.h"
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"
#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "platform/memory/mk_memory_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 4000;

// A note of one paragraph of many runs, plain and bold in turn, with view models and views for
// the root only: the tests make and register the paragraph's own.
struct LongParagraphFixture
{
    LongParagraphFixture()
    {
        QString markdown;
        for (int run = 0; run < kRuns / 2; ++run)
            markdown += QStringLiteral("word %1 **bold %1** ").arg(run);
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, {});
        rootView = createNodeViews(document->root(), rootViewModel, callbacks);
        paragraph = firstTopBlockNodeIn(*document->root());
        document->ensureNodeMaterialized(*paragraph);
        runs = paragraph->children();
    }
    ~LongParagraphFixture() { rootView->dispose(); }

    std::unique_ptr<MkDocument> document;
    MkNodeViewCallbacks callbacks;
    std::shared_ptr<MkDocumentRootNodeViewModel> rootViewModel;
    std::shared_ptr<MkDocumentRootNodeView> rootView;
    MkNode::Ptr paragraph;
    QList<MkNode::Ptr> runs;
};

// The slots a registry's table holds after `count` insertions, and so the slots that
// registering more adds: the same growth as the registry's own table, whatever its entries.
qint64 slotsAfterInsertions(qsizetype count)
{
    MkNodeNumberTable<std::shared_ptr<void>> twin;
    for (qsizetype key = 1; key <= count; ++key)
        twin[key] = nullptr;
    return twin.capacity();
}

// What one slot may take: the node's number and one shared pointer. Beside the slots, each of
// the few arrays a growth allocates may take a page of rounding.
qint64 registryBound(qsizetype before, qsizetype added)
{
    const qint64 slots = slotsAfterInsertions(before + added) - slotsAfterInsertions(before);
    return slots * qint64(sizeof(qint64) + sizeof(std::shared_ptr<void>)) + 4 * 4096;
}

} // namespace

TEST(NodeViewHeap, TheViewOfAnInlineRunTakesOneSmallBlock)
{
    LongParagraphFixture fixture;
    ASSERT_GE(fixture.runs.size(), kRuns);
    QList<MkNodeView::Ptr> views;
    views.reserve(kRuns);
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (const MkNode::Ptr &run : std::as_const(fixture.runs))
        views.append(createNodeView(run));
    const double perView = double(MkMemoryProbe::heapInUseBytes() - before) / views.size();
    // Its node, view model, render state, shared callbacks, root, rebuild request and
    // registration number in one block of 112 bytes with its count; a callback table of its
    // own, a render state or a second pointer to share them would take the next size up, 128.
    // The bound between the two leaves room for what the process allocates meanwhile.
    EXPECT_LE(perView, 120.0);
    EXPECT_FALSE(views.constFirst()->hasRenderState());
    EXPECT_FALSE(views.constLast()->hasRenderState());
}

TEST(NodeViewHeap, AnEntryOfTheViewRegistryIsItsKeyAndOnePointer)
{
    LongParagraphFixture fixture;
    QList<MkNodeView::Ptr> views;
    views.reserve(kRuns);
    for (const MkNode::Ptr &run : std::as_const(fixture.runs))
        views.append(createNodeView(run));
    const qsizetype registered = fixture.rootView->nodeViewCount();
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (const MkNodeView::Ptr &view : std::as_const(views))
        fixture.rootView->registerNodeView(view);
    const qint64 grown = MkMemoryProbe::heapInUseBytes() - before;
    EXPECT_EQ(fixture.rootView->nodeViewCount(), registered + views.size());
    EXPECT_LE(grown, registryBound(registered, views.size()));
    // The order of registration survives without a number in the entries.
    const QList<MkNodeView::Ptr> inOrder = fixture.rootView->nodeViews();
    ASSERT_EQ(inOrder.size(), registered + views.size());
    for (qsizetype index = 0; index < views.size(); ++index)
        ASSERT_EQ(inOrder.at(registered + index), views.at(index)) << index;
}

TEST(NodeViewHeap, AnEntryOfTheViewModelRegistryIsItsKeyAndOnePointer)
{
    LongParagraphFixture fixture;
    QList<MkNodeViewModel::Ptr> viewModels;
    viewModels.reserve(kRuns);
    for (const MkNode::Ptr &run : std::as_const(fixture.runs))
        viewModels.append(createNodeViewModel(run));
    const qsizetype registered = fixture.rootViewModel->nodeViewModelCount();
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (const MkNodeViewModel::Ptr &viewModel : std::as_const(viewModels))
        fixture.rootViewModel->registerNodeViewModel(viewModel);
    const qint64 grown = MkMemoryProbe::heapInUseBytes() - before;
    EXPECT_EQ(fixture.rootViewModel->nodeViewModelCount(), registered + viewModels.size());
    EXPECT_LE(grown, registryBound(registered, viewModels.size()));
    const QList<MkNodeViewModel::Ptr> inOrder = fixture.rootViewModel->nodeViewModels();
    ASSERT_EQ(inOrder.size(), registered + viewModels.size());
    for (qsizetype index = 0; index < viewModels.size(); ++index)
        ASSERT_EQ(inOrder.at(registered + index), viewModels.at(index)) << index;
}

TEST(NodeViewHeap, ReplacingARegisteredViewOrViewModelKeepsItsPlaceInTheOrder)
{
    LongParagraphFixture fixture;
    for (const MkNode::Ptr &run : fixture.runs.mid(0, 3)) {
        fixture.rootViewModel->registerNodeViewModel(createNodeViewModel(run));
        fixture.rootView->registerNodeView(createNodeView(run));
    }
    const MkNode::Ptr &first = fixture.runs.at(0);
    const MkNodeViewModel::Ptr newViewModel = createNodeViewModel(first);
    const MkNodeView::Ptr newView = createNodeView(first);
    fixture.rootViewModel->registerNodeViewModel(newViewModel);
    fixture.rootView->registerNodeView(newView);

    const QList<MkNodeViewModel::Ptr> viewModels = fixture.rootViewModel->nodeViewModels();
    const QList<MkNodeView::Ptr> views = fixture.rootView->nodeViews();
    ASSERT_GE(viewModels.size(), 3);
    ASSERT_GE(views.size(), 3);
    EXPECT_EQ(viewModels.at(viewModels.size() - 3), newViewModel);
    EXPECT_EQ(&viewModels.at(viewModels.size() - 2)->node(), fixture.runs.at(1).get());
    EXPECT_EQ(views.at(views.size() - 3), newView);
    EXPECT_EQ(&views.at(views.size() - 2)->node(), fixture.runs.at(1).get());
}

TEST(NodeViewHeap, TheSpanOfARunTakesOneSmallBlockAndSharesItsTextAndStyle)
{
    const QString text = QStringLiteral("a run of text");
    const MkInlineSpan::StylePtr style = MkInlineSpan::sharedStyleFor(MkTextStyle{});
    QList<MkInlineSpan::Ptr> spans;
    spans.reserve(kRuns);
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (int index = 0; index < kRuns; ++index)
        spans.append(MkInlineSpan::text(text, style));
    const double perSpan = double(MkMemoryProbe::heapInUseBytes() - before) / kRuns;
    // The span with its count in one block of 80 bytes: a list of children held in every leaf
    // would take the next size up, 96.
    EXPECT_LE(perSpan, 88.0);
    EXPECT_TRUE(spans.constLast()->children().isEmpty());
    EXPECT_EQ(spans.constLast()->ownText().constData(), text.constData());

    const MkInlineSpan::Ptr top = MkInlineSpan::text(QString(), style, spans.mid(0, 3));
    EXPECT_EQ(top->children().size(), 3);
    EXPECT_EQ(top->plainText(), text + text + text);
    EXPECT_EQ(top->length(), 3 * text.size());
    EXPECT_TRUE(*top == *MkInlineSpan::text(QString(), style, spans.mid(3, 3)));
    EXPECT_FALSE(*top == *MkInlineSpan::text(QString(), style, spans.mid(3, 2)));
}

TEST(NodeViewHeap, StyleRunsHoldARunInEightBytesAndAnswerAsTheSpansTheyStandFor)
{
    const MkInlineSpan::StylePtr block = MkInlineSpan::sharedStyleFor(MkTextStyle{});
    MkTextStyle bold;
    bold.fontWeight = 700;
    const QString text(3 * kRuns, QLatin1Char('a'));
    auto runs = std::make_shared<MkInlineSpan::StyleRuns>();
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    runs->runs.reserve(kRuns);
    for (int index = 0; index < kRuns; ++index) {
        // A new object of an equal style each time, as bare links come.
        runs->append(3, index % 2 ? std::make_shared<const MkTextStyle>(bold) : nullptr);
    }
    const double perRun = double(MkMemoryProbe::heapInUseBytes() - before) / kRuns;
    EXPECT_LE(perRun, 9.0);
    ASSERT_EQ(runs->runs.size(), std::size_t(kRuns));
    EXPECT_EQ(runs->styles.size(), 1u) << "equal styles are one entry";
    EXPECT_EQ(runs->length(), text.size());

    const MkInlineSpan::Ptr span = MkInlineSpan::styleRuns(text, block, runs);
    EXPECT_TRUE(span->children().isEmpty());
    EXPECT_EQ(span->length(), text.size());
    EXPECT_EQ(span->plainText().constData(), text.constData());
    EXPECT_EQ(span->sharedStyle(), block);

    const MkInlineSpan::Ptr expanded = MkInlineSpan::expandStyleRuns(span);
    ASSERT_EQ(expanded->children().size(), kRuns);
    EXPECT_FALSE(expanded->hasStyleRuns());
    EXPECT_EQ(expanded->plainText(), text);
    EXPECT_EQ(expanded->children().at(0)->styleOrNull(), nullptr);
    ASSERT_TRUE(expanded->children().at(1)->styleOrNull());
    EXPECT_EQ(*expanded->children().at(1)->styleOrNull(), bold);
    EXPECT_EQ(MkInlineSpan::expandStyleRuns(expanded), expanded) << "spans stay as they are";

    // Equal by value: the same runs of equal styles, not the same objects.
    auto same = std::make_shared<MkInlineSpan::StyleRuns>(*runs);
    same->styles = {std::make_shared<const MkTextStyle>(bold)};
    EXPECT_TRUE(mkSameInlineSpan(span, MkInlineSpan::styleRuns(text, block, same)));
    auto restyled = std::make_shared<MkInlineSpan::StyleRuns>(*runs);
    restyled->runs[5].style = -1;
    EXPECT_FALSE(mkSameInlineSpan(span, MkInlineSpan::styleRuns(text, block, restyled)));
    MkTextStyle italic;
    italic.italic = true;
    auto otherStyle = std::make_shared<MkInlineSpan::StyleRuns>(*runs);
    otherStyle->styles = {std::make_shared<const MkTextStyle>(italic)};
    EXPECT_FALSE(mkSameInlineSpan(span, MkInlineSpan::styleRuns(text, block, otherStyle)));
    EXPECT_FALSE(mkSameInlineSpan(span, expanded));

    // Runs of one style next to each other are one.
    MkInlineSpan::StyleRuns merged;
    merged.append(2, nullptr);
    merged.append(0, MkInlineSpan::sharedStyleFor(bold));
    merged.append(4, nullptr);
    merged.append(1, MkInlineSpan::sharedStyleFor(bold));
    ASSERT_EQ(merged.runs.size(), 2u);
    EXPECT_EQ(merged.runs[0], (MkInlineSpan::StyleRun{6, -1}));
    EXPECT_EQ(merged.runs[1], (MkInlineSpan::StyleRun{7, 0}));
}

TEST(NodeViewHeap, ATextBoxAsksItsViewThroughOnePointer)
{
    // A client that answers as a view would, counting what it is asked.
    struct CountingClient : MkTextNodeBox::Client
    {
        MkTextNodeDecorations textBoxDecorations() const override
        {
            MkTextNodeDecorations layers;
            layers.inlineCodeColor = 0xFF123456;
            return layers;
        }
        void textBoxPointerEvent(const MkPointerEvent &) override { ++presses; }
        void textBoxHover(const MkPointerEvent &) override { ++hovers; }
        void textBoxExit() override { ++exits; }
        std::optional<Qt::CursorShape> textBoxCursor() const override
        {
            return Qt::PointingHandCursor;
        }
        int presses = 0;
        int hovers = 0;
        int exits = 0;
    };
    constexpr int kBoxes = 1000;
    CountingClient client;
    auto lifetime = std::make_shared<bool>(true);
    QList<std::shared_ptr<MkTextNodeBox>> boxes;
    boxes.reserve(kBoxes);
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (int index = 0; index < kBoxes; ++index) {
        boxes.append(std::make_shared<MkTextNodeBox>());
        boxes.constLast()->setClient(&client, lifetime);
    }
    const double perBox = double(MkMemoryProbe::heapInUseBytes() - before) / kBoxes;
    // The box with its count in one block of 288 bytes; a callback per question would hold five
    // functions in the box (432 bytes) and a closure of its view beside each.
    EXPECT_LE(perBox, 360.0);

    MkTextNodeBox &box = *boxes.constFirst();
    EXPECT_EQ(box.decorations().inlineCodeColor, 0xFF123456u);
    MkPointerEvent press;
    press.type = QEvent::MouseButtonPress;
    box.handlePointerEvent(press);
    MkPointerEvent hover;
    hover.type = QEvent::HoverMove;
    box.handleHoverEvent(hover);
    MkPointerEvent leave;
    leave.type = QEvent::HoverLeave;
    box.handleHoverEvent(leave);
    EXPECT_EQ(box.cursorAt(QPointF()), Qt::PointingHandCursor);
    EXPECT_EQ(client.presses, 1);
    EXPECT_EQ(client.hovers, 1);
    EXPECT_EQ(client.exits, 1);

    // Once the client's lifetime ends the box asks nothing more.
    lifetime.reset();
    EXPECT_EQ(box.decorations().inlineCodeColor, MkTextNodeDecorations{}.inlineCodeColor);
    box.handlePointerEvent(press);
    box.handleHoverEvent(hover);
    box.handleHoverEvent(leave);
    EXPECT_EQ(box.cursorAt(QPointF()), std::nullopt);
    EXPECT_EQ(client.presses, 1);
    EXPECT_EQ(client.hovers, 1);
    EXPECT_EQ(client.exits, 1);
}

TEST(NodeViewHeap, ALaidOutTextViewsBoxShowsItsLayersUntilTheViewGoes)
{
    MkNodeViewTreeFixture fixture;
    fixture.open(QStringLiteral("Some `code` here"));
    fixture.layOut();
    const MkNode::Ptr block = fixture.blocks.at(0);
    auto *view = dynamic_cast<MkTextNodeView *>(fixture.rootView->getNodeView(block->id()).get());
    ASSERT_TRUE(view);
    const std::shared_ptr<MkTextNodeBox> box = view->textRenderState().textLayoutKey();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->decorations().inlineCodeRects.isEmpty());
    EXPECT_EQ(box->decorations().inlineCodeRects, view->decorations().inlineCodeRects);

    fixture.rootView->evictNodeViewSubtree(*block);
    EXPECT_TRUE(box->decorations().inlineCodeRects.isEmpty());
    MkPointerEvent press;
    press.type = QEvent::MouseButtonPress;
    box->handlePointerEvent(press);
    EXPECT_EQ(box->cursorAt(QPointF()), std::nullopt);
}

TEST(NodeViewHeap, ABoxWithoutDecorationsHoldsNoRoomForThem)
{
    constexpr int kBoxes = 1000;
    QList<std::shared_ptr<MkNodeBox>> boxes;
    boxes.reserve(kBoxes);
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (int index = 0; index < kBoxes; ++index) {
        auto box = std::make_shared<MkNodeBox>();
        // As a text view's build sets its key box: a column in a padding, no decorations.
        box->setArrangement(MkNodeBox::Arrangement::column);
        box->setPadding(MkEdgeInsets{4, 2, 4, 2});
        box->setBackground(std::nullopt);
        box->setLeftBorder(std::nullopt);
        boxes.append(std::move(box));
    }
    const double perBox = double(MkMemoryProbe::heapInUseBytes() - before) / kBoxes;
    // The box with its count in one block of 256 bytes; the sizes of a leaf and the colours
    // and widths of the decorations held in every box would take 336.
    EXPECT_LE(perBox, 296.0);

    // A box given them keeps them.
    MkNodeBox &quote = *boxes.constFirst();
    quote.setLeftBorder(0xFF00FF00u, 3);
    EXPECT_EQ(quote.leftBorderColor(), std::optional<MkArgb>(0xFF00FF00u));
    quote.setLeftBorder(std::nullopt);
    EXPECT_EQ(quote.leftBorderColor(), std::nullopt);
    EXPECT_EQ(boxes.constLast()->leftBorderColor(), std::nullopt);
}

TEST(NodeViewHeap, ATextLayoutHoldsNoRoomForACompositionUntilOneIsSplicedIn)
{
    constexpr int kLayouts = 1000;
    const QString text = QStringLiteral("a cell");
    auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("cell"), text);
    const auto box = std::make_shared<MkTextNodeBox>();
    const MkTextStyle style = mkPinnedTestStyle();
    std::vector<std::unique_ptr<MkTextNodeLayout>> layouts;
    layouts.reserve(kLayouts);
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (int index = 0; index < kLayouts; ++index)
        layouts.push_back(std::make_unique<MkTextNodeLayout>(node, box, text, style, 27.0));
    const double perLayout = double(MkMemoryProbe::heapInUseBytes() - before) / kLayouts;
    // The layout in one block of 336 bytes; a projection and the text and span from before a
    // composition, held in every layout, would take 464.
    EXPECT_LE(perLayout, 400.0);
    EXPECT_EQ(layouts.front()->imeProjection(), nullptr);

    // A composition in the node makes its part, and the text splices it in.
    const MkImeCompositionSession session(QStringLiteral("cell"), DocumentTextRange(2, 6),
                                          MkImeEditingValue{QStringLiteral("row"), std::nullopt, 0, 3});
    MkTextNodeLayout &composing = *layouts.front();
    composing.applyImeComposition(&session);
    ASSERT_NE(composing.imeProjection(), nullptr);
    EXPECT_EQ(composing.text(), QStringLiteral("a row"));
    // Applied again at the next build, it splices from the text before, not into itself.
    composing.applyImeComposition(&session);
    EXPECT_EQ(composing.text(), QStringLiteral("a row"));
    EXPECT_EQ(layouts.back()->imeProjection(), nullptr);
}
