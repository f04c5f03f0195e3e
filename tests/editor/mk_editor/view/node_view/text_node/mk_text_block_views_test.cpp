/*
 * Opens short markdown documents, lays them out and compares what the block views produce with
 * numbers worked out by hand or with a second route through the same code. A test generally calls
 * open(), sets state on the root view model such as the caret, a selection or nodes pinned as raw,
 * and then calls layOut(), after which the views, their text layouts and their boxes can be read.
 * Two derived fixtures open one large document in SetUp, one to follow which spans survive a
 * rebuild and one to exercise a long contents list. Where reuse is tested, objects are compared by
 * address, not by value.
 */
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/node_view/mk_horizontal_rule_node_view.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/mk_quote_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_list_box.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_node_view.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_task_list_item_command.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"

#include <QPicture>

#include <gtest/gtest.h>

namespace {

// The single character that holds the place of an image, a media item or a formula in a layout's
// text, so the number of these characters must equal the number of placeholder boxes.
const QChar kObject = QChar::ObjectReplacementCharacter;

class TextBlockViewsTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    // The sizes and positions expected below depend on the font, so a missing family fails the
    // test before its body runs.
    void SetUp() override { ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans"; }

    // Gives null when the node's view is not a rich text view, which callers with an uncertain
    // node must check before use.
    std::shared_ptr<MkRichTextNodeView> richView(const MkNode &node) const
    {
        return std::dynamic_pointer_cast<MkRichTextNodeView>(rootView->getNodeView(node.id()));
    }

    // The kind is compared before skip is counted down, so only nodes of that kind use it up: with
    // skip 1 the first match lowers it to 0 and the second is taken. Once something is found the
    // counter is no longer touched. The const_cast is there because the walk hands out mutable
    // nodes; the callback only reads them.
    MkNode::Ptr firstOfKind(const MkNode &parent, MkNodeKind kind, int skip = 0) const
    {
        MkNode::Ptr found;
        const_cast<MkNode &>(parent).forEachInSubtree([&](MkNode &node) {
            if (!found && node.nodeKind() == kind && skip-- == 0)
                found = document->root()->nodeById(node.id());
        });
        return found;
    }

    // Offsets in markdown space count the marker characters even while they are hidden: in "##
    // Title" the letter T is at 3, although the rendered text shows it at 0.
    static DocumentPosition markdownAt(const MkNode::Ptr &node, qsizetype offset)
    {
        return DocumentPosition(node, TextNodePosition(offset), MkPositionAffinity::downstream,
                                OffsetSpace::markdown);
    }

    // Opens one paragraph of words at least that long and lays it out; its text box.
    std::shared_ptr<MkTextNodeBox> openLongText(qsizetype characters)
    {
        // Words are appended until the length is reached, so the text may run over by up to six
        // characters. The remainder keeps the numbers at two digits at most, which keeps all words
        // short enough to break into ordinary rows.
        QString line;
        for (int index = 0; line.size() < characters; ++index)
            line += QStringLiteral("word%1 ").arg(index % 97);
        open(line);
        layOut();
        return richView(*blocks.at(0))->textRenderState().textLayoutKey();
    }
};

// ---- rich text --------------------------------------------------------------------------------

struct InlineMixCase
{
    const char *name;
    QString markdown;
    MkNodeKind activeKind; // the child shown raw; Other for none
    QString expectedText;  // the layout text, U+FFFC written as "#"
    // How many inline code ranges the layout must report, whether or not a child is shown raw.
    int codeRanges;
    int activeSkip = 0; // which child of that kind
};

// The same string is reached by several routes, namely the layout, the caret text, the span tree,
// the painter and the view model's offset mapping. Caret and selection offsets are passed between
// these parts, so one character of difference would shift every position after it.
TEST_F(TextBlockViewsTest, LayoutTextSpanAndCaretTextAgreeForEveryInlineMix)
{
    // In "a **b** c" the three children are all text runs, so the raw case skips one match to
    // reach the bold run. A raw image shows its source followed by its placeholder, while a raw
    // formula shows its source alone. An incomplete link and a reference with an empty label show
    // their source without being active.
    const InlineMixCase cases[] = {
        {"plain", QStringLiteral("just text"), MkNodeKind::Other, QStringLiteral("just text"), 0},
        {"bold", QStringLiteral("a **b** c"), MkNodeKind::Other, QStringLiteral("a b c"), 0},
        {"bold raw", QStringLiteral("a **b** c"), MkNodeKind::InlineText,
         QStringLiteral("a **b** c"), 0, 1},
        {"italic", QStringLiteral("an *it* x"), MkNodeKind::Other, QStringLiteral("an it x"), 0},
        {"strike", QStringLiteral("~~gone~~ now"), MkNodeKind::Other, QStringLiteral("gone now"), 0},
        {"highlight", QStringLiteral("==hi== there"), MkNodeKind::Other,
         QStringLiteral("hi there"), 0},
        {"code holding a URL", QStringLiteral("see `https://a.example` x"), MkNodeKind::Other,
         QStringLiteral("see https://a.example x"), 1},
        {"bare URL in bold", QStringLiteral("**go https://b.example now**"), MkNodeKind::Other,
         QStringLiteral("go https://b.example now"), 0},
        {"complete link", QStringLiteral("a [label](u) b"), MkNodeKind::Other,
         QStringLiteral("a label b"), 0},
        {"complete link raw", QStringLiteral("a [label](u) b"), MkNodeKind::InlineLink,
         QStringLiteral("a [label](u) b"), 0},
        {"incomplete link", QStringLiteral("a [label]( b"), MkNodeKind::Other,
         QStringLiteral("a [label]( b"), 0},
        {"reference link", QStringLiteral("a [label][ref] b\n\n[ref]: u"), MkNodeKind::Other,
         QStringLiteral("a label b"), 0},
        {"reference link without label", QStringLiteral("a [][ref] b\n\n[ref]: u"),
         MkNodeKind::Other, QStringLiteral("a [][ref] b"), 0},
        {"image", QStringLiteral("a ![alt](p.png) b"), MkNodeKind::Other, QStringLiteral("a # b"), 0},
        {"image raw", QStringLiteral("a ![alt](p.png) b"), MkNodeKind::InlineImage,
         QStringLiteral("a ![alt](p.png)# b"), 0},
        {"math", QStringLiteral("a $x^2$ b"), MkNodeKind::Other, QStringLiteral("a # b"), 0},
        {"math raw", QStringLiteral("a $x^2$ b"), MkNodeKind::InlineMath,
         QStringLiteral("a $x^2$ b"), 0},
    };
    // Counts the cases that reach the conditional check on shared text. Without the final
    // comparison with zero, that check could stop running and the test would still pass.
    int sharedWithNode = 0;
    for (const InlineMixCase &mix : cases) {
        SCOPED_TRACE(mix.name);
        open(mix.markdown);
        const MkNode::Ptr block = blocks.at(0);
        rootViewModel->setEditable(true);
        if (mix.activeKind != MkNodeKind::Other) {
            const MkNode::Ptr child = firstOfKind(*block, mix.activeKind, mix.activeSkip);
            ASSERT_TRUE(child);
            // Pinning the id shows this child raw without placing a caret. It has to happen before
            // the layout, which reads the active ids.
            rootViewModel->setDragRenderActivePinnedNodeIds({child->id()});
        }
        layOut();
        const auto view = richView(*block);
        ASSERT_TRUE(view);
        const auto layout = view->textLayout();
        ASSERT_TRUE(layout);
        QString shown = layout->text();
        // The replacement works on a copy. QString detaches when written to, so the layout's own
        // text keeps its placeholder characters for the comparisons that follow.
        shown.replace(kObject, QLatin1Char('#'));
        EXPECT_EQ(shown, mix.expectedText);
        const QSet<QString> active = rootViewModel->effectiveRenderActiveNodeIds();
        const QList<MkNode::Ptr> children = view->inlineChildNodes();
        EXPECT_EQ(view->caretText(children, active), layout->text());
        ASSERT_TRUE(layout->inlineSpan());
        EXPECT_EQ(layout->inlineSpan()->plainText(), layout->text());
        // One string serves the block, its layout and its painter where they show the same
        // characters: a long block would otherwise hold its text three times.
        const QString nodeText = static_cast<const MkTextNode &>(*block).text();
        if (layout->text() == nodeText) {
            // This compares buffer addresses, not characters. Copies of a QString share one buffer
            // until one of them is written to, so a detach anywhere between the node and the
            // layout makes the addresses differ.
            EXPECT_EQ(layout->text().constData(), nodeText.constData());
            ++sharedWithNode;
        }
        EXPECT_EQ(layout->textPainter().text().constData(), layout->text().constData());
        // The view model counts the same characters.
        const auto &model = static_cast<const MkRichTextNodeViewModel &>(*view->viewModel());
        // Mapping the end of the block's markdown has to give the end of the displayed text. For
        // "a **b** c" the markdown length 9 maps to 5 when rendered, and to 9 when the bold run is
        // raw.
        EXPECT_EQ(model.blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
                      block->markdownLength(), active),
                  layout->text().size());
        EXPECT_EQ(layout->text().count(kObject),
                  view->getPlaceholderDimensions(children, active, 400).size());
        // The layout's builder gives the same placeholders, and a block without images,
        // media or formulas gives it none to call on every pass.
        const MkPlaceholderDimensionsBuilder builder
            = view->placeholderDimensionsBuilder(children, active);
        EXPECT_EQ(builder ? builder(400).size() : 0, layout->text().count(kObject));
        // Decided by the nodes present, not by the placeholders shown: a formula shown raw still
        // gives the block a builder, which then returns an empty list.
        const bool holdsAtoms = firstOfKind(*block, MkNodeKind::InlineImage)
            || firstOfKind(*block, MkNodeKind::InlineMedia)
            || firstOfKind(*block, MkNodeKind::InlineMath);
        EXPECT_EQ(static_cast<bool>(builder), holdsAtoms);
        ASSERT_EQ(layout->inlineCodeRanges().size(), mix.codeRanges);
        // Only one case contains inline code, so the expected content is fixed here. Another case
        // with a code run would need its own expected text.
        for (const DocumentTextRange &range : layout->inlineCodeRanges())
            EXPECT_EQ(layout->text().mid(range.contentStart(),
                                         range.contentEnd() - range.contentStart()),
                      QStringLiteral("https://a.example"));
    }
    EXPECT_GT(sharedWithNode, 0);
}

TEST_F(TextBlockViewsTest, RunsLinksAndBareLinksGetTheirStyles)
{
    open(QStringLiteral("**go https://b.example** [l](u) `c`"));
    layOut();
    const auto layout = richView(*blocks.at(0))->textLayout();
    const QList<MkInlineSpan::Ptr> &spans = layout->inlineSpan()->children();
    const MkArgb primary = context.colorScheme.primary;
    // Finds a span by its exact text, so the runs in the markdown above need different texts. If a
    // run were split elsewhere the result would be null, which the assertion below catches.
    const auto spanWith = [&](const QString &text) -> MkInlineSpan::Ptr {
        for (const auto &span : spans) {
            if (span->ownText() == text)
                return span;
        }
        return nullptr;
    };
    const auto bold = spanWith(QStringLiteral("go "));
    const auto bare = spanWith(QStringLiteral("https://b.example"));
    const auto link = spanWith(QStringLiteral("l"));
    const auto code = spanWith(QStringLiteral("c"));
    ASSERT_TRUE(bold && bare && link && code);
    EXPECT_EQ(bold->style()->fontWeight, 700);
    // The address inside the bold run becomes a span of its own. It keeps the weight of the
    // surrounding run and adds the link's colour and underline on top.
    EXPECT_EQ(bare->style()->fontWeight, 700);
    EXPECT_EQ(bare->style()->color, primary);
    EXPECT_TRUE(bare->style()->decoration->underline);
    EXPECT_EQ(link->style()->color, primary);
    EXPECT_EQ(code->style()->fontFamily, kMkInlineCodeFontFamily);
    // One less than the body text's size of 18.
    EXPECT_EQ(code->style()->fontSize, 17);
}

// A line far longer than a screen, of every kind of run, bare links included.
QString longMarkedLine(int items)
{
    // QString::arg fills every %1 in the pattern, so one call numbers the whole item. Each item
    // brings one bold, one code, one link, one struck-through and one bare link run; 170 items
    // therefore give the 170 code ranges that are expected later.
    QStringList parts;
    for (int item = 0; item < items; ++item)
        parts.append(
            QStringLiteral("w%1 and plain words **b%1** `c%1` [l%1](u%1) ~~s%1~~ https://x.example/%1")
                .arg(item));
    return parts.join(QLatin1Char(' '));
}

// A long block keeps its styles as a flat list of runs over one string, not as one child span per
// run. The test builds the child span form of the same children and walks both forms side by side
// to show that each character gets the same style.
TEST_F(TextBlockViewsTest, ALongBlockHoldsStyleRunsInTheStylesOfItsSpans)
{
    open(longMarkedLine(170));
    layOut();
    const auto view = richView(*blocks.at(0));
    ASSERT_TRUE(view && view->textLayout());
    const std::shared_ptr<MkTextNodeLayout> layout = view->textLayout();
    const MkInlineSpan::Ptr top = layout->inlineSpan();
    // A span with style runs has an empty child list, so code that looks only at the children
    // would take such a block for an unstyled one.
    ASSERT_TRUE(top && top->hasStyleRuns());
    EXPECT_TRUE(top->children().isEmpty());
    EXPECT_EQ(top->plainText(), layout->text());
    EXPECT_FALSE(static_cast<const MkParagraphNode &>(*blocks.at(0)).hasPendingTail());
    EXPECT_EQ(top->ownText().constData(), layout->text().constData()) << "the text is held once";
    EXPECT_EQ(layout->inlineCodeRanges().size(), 170);

    // Spans built from the same children give each character the same style.
    const std::optional<MkRichTextNodeView::InlineText> tree = view->buildInlineText(
        view->inlineChildNodes(), MkTextStyle{}, context,
        rootViewModel->effectiveRenderActiveNodeIds());
    // Called directly, buildInlineText returns the form with child spans even for a text of this
    // length, which is what makes it usable as the yardstick.
    ASSERT_TRUE(tree && !tree->span->hasStyleRuns());
    EXPECT_EQ(tree->text, top->ownText());
    const MkInlineSpan::StyleRuns &runs = *top->styleRuns();
    EXPECT_LT(runs.styles.size(), 8u) << "a bare link's style is one entry for all of them";
    qsizetype offset = 0;
    std::size_t run = 0;
    for (const MkInlineSpan::Ptr &child : tree->span->children()) {
        // Both lists are in text order and a run's end is exclusive, so a run whose end is not
        // beyond the offset lies entirely behind it. With runs ending at 5 and 9, a child that
        // starts at 5 passes over the first and is compared with the second.
        while (run < runs.runs.size() && runs.runs[run].end <= offset)
            ++run;
        ASSERT_LT(run, runs.runs.size());
        // One run may cover several neighbouring spans, but a span that crossed a run's end would
        // have two styles and could not be compared with one.
        EXPECT_GE(runs.runs[run].end, offset + child->length()) << "a span lies in one run";
        const MkInlineSpan::StylePtr &mine = runs.styleOf(runs.runs[run]);
        const MkTextStyle *theirs = child->styleOrNull();
        // Equal pointers also cover the case where both are null, meaning that the text draws in
        // the block's style. If just one is null the comparison fails; otherwise the styles are
        // compared by value.
        EXPECT_TRUE(mine.get() == theirs || (mine && theirs && *mine == *theirs))
            << "at " << offset << ": " << child->ownText().toStdString();
        offset += child->length();
    }
    // Shows that the child spans reach the last character that the runs cover, so no tail was left
    // uncompared.
    EXPECT_EQ(offset, runs.length());
}

// Length alone does not switch a block to style runs: one that holds a placeholder, and a table
// cell, keep their child spans.
TEST_F(TextBlockViewsTest, LongBlocksWithPlaceholdersAndLongCellsKeepTheirSpans)
{
    const QString line = longMarkedLine(170);
    const struct
    {
        const char *name;
        QString markdown;
        MkNodeKind kind;
    } cases[] = {
        {"an image", line + QStringLiteral(" ![a](p.png) end"), MkNodeKind::Paragraph},
        {"a formula", line + QStringLiteral(" $x^2$ end"), MkNodeKind::Paragraph},
        {"a table cell", QStringLiteral("| h |\n| --- |\n| ") + line + QStringLiteral(" |"),
         MkNodeKind::TableCell},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        open(test.markdown);
        layOut();
        // The first cell of the table is the header "h", so one match is skipped to reach the long
        // body cell.
        const MkNode::Ptr block = blocks.at(0)->nodeKind() == test.kind
            ? blocks.at(0)
            : firstOfKind(*blocks.at(0), test.kind, 1);
        ASSERT_TRUE(block);
        const auto view = richView(*block);
        ASSERT_TRUE(view && view->textLayout());
        const MkInlineSpan::Ptr top = view->textLayout()->inlineSpan();
        ASSERT_TRUE(top);
        // Makes sure the text is really long. Otherwise the missing style runs could simply come
        // from a short text.
        EXPECT_GT(view->textLayout()->text().size(), 2 * MkTextPainter::kSegmentCharacters);
        EXPECT_FALSE(top->hasStyleRuns());
        EXPECT_GT(top->children().size(), 170);
        EXPECT_EQ(top->plainText(), view->textLayout()->text());
    }
}

// ---- rebuilding a long block -------------------------------------------------------------------

// A paragraph of many runs of every kind, rebuilt after one change.
class SpanReuseTest : public TextBlockViewsTest
{
protected:
    // Forty items are few enough for the block to keep one child span per run. A count that turned
    // it into style runs would leave spans() empty and the fixture with nothing to compare.
    static constexpr int kItems = 40;

    void SetUp() override
    {
        TextBlockViewsTest::SetUp();
        QStringList items;
        for (int item = 0; item < kItems; ++item)
            items.append(QStringLiteral("w%1 **b%1** `c%1` [l%1](u%1) ~~s%1~~").arg(item));
        open(items.join(QLatin1Char(' ')));
        rootViewModel->setEditable(true);
        layOut();
        view = richView(*blocks.at(0));
        ASSERT_TRUE(view && view->textLayout());
        // Besides being the baseline, this list keeps the first build's spans alive. A new span
        // can then never get the address of an old one and be mistaken for it.
        before = spans();
    }

    // Read from the layout on each call, so the result belongs to the latest build. The layout
    // must exist, which is not the case after the view has released its boxes.
    QList<MkInlineSpan::Ptr> spans() const { return view->textLayout()->inlineSpan()->children(); }

    // The inline child of that kind, counting from the middle of the block.
    MkNode::Ptr middleOfKind(MkNodeKind kind, bool bold = false) const
    {
        // Starting in the middle leaves unchanged neighbours on both sides of the chosen child.
        // Nothing before the middle is tried, so the result is null if no child from there on
        // fits.
        const QList<MkNode::Ptr> &children = blocks.at(0)->children();
        for (qsizetype index = children.size() / 2; index < children.size(); ++index) {
            const MkNode::Ptr &child = children.at(index);
            if (child->nodeKind() != kind)
                continue;
            const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get());
            // With bold false every child of the kind is accepted, a bold run included, so the
            // plain case relies on a plain run coming first from the middle on.
            if (!bold || (run && run->isBold()))
                return child;
        }
        return nullptr;
    }

    // Compares pointers, not contents: a span that was made again with the same text and style
    // does not count as taken.
    qsizetype takenAgain(const QList<MkInlineSpan::Ptr> &after) const
    {
        qsizetype count = 0;
        for (const MkInlineSpan::Ptr &span : after)
            count += before.contains(span) ? 1 : 0;
        return count;
    }

    // What a build that takes nothing from earlier builds makes, child by child.
    void expectSameAsAFreshBuild(const MkNodeBuildContext &buildContext) const
    {
        // The context has to be the one the current layout was built with. With another colour
        // scheme the fresh spans would differ from the laid-out ones even when reuse works.
        const std::optional<MkRichTextNodeView::InlineText> fresh = view->buildInlineText(
            view->inlineChildNodes(), MkTextStyle{}, buildContext,
            rootViewModel->effectiveRenderActiveNodeIds());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->reusedSpans, 0);
        const QList<MkInlineSpan::Ptr> after = spans();
        // Guards the indexing below. A fatal failure leaves only this helper; the calling test
        // goes on with its next statement.
        ASSERT_EQ(after.size(), fresh->span->children().size());
        for (qsizetype index = 0; index < after.size(); ++index)
            EXPECT_EQ(*after.at(index), *fresh->span->children().at(index)) << index;
        EXPECT_EQ(view->textLayout()->text(), fresh->text);
        EXPECT_EQ(view->textLayout()->inlineSpan()->plainText(), view->textLayout()->text());
        EXPECT_EQ(view->textLayout()->inlineCodeRanges().size(), fresh->inlineCodeRanges.size());
    }

    std::shared_ptr<MkRichTextNodeView> view;
    QList<MkInlineSpan::Ptr> before;
};

TEST_F(SpanReuseTest, RunsOfOneKindShareOneStyle)
{
    // Holds addresses, so it counts style objects. Equal styles allocated separately for each run
    // would make 160 entries, not 4.
    QSet<const MkTextStyle *> styles;
    qsizetype plain = 0;
    for (const MkInlineSpan::Ptr &span : std::as_const(before)) {
        if (span->styleOrNull())
            styles.insert(span->styleOrNull());
        else
            ++plain;
    }
    // Bold, code, link and struck-through runs; the plain runs between them (four an item)
    // draw in the block's style.
    EXPECT_EQ(styles.size(), 4);
    // In one item the plain runs are the word at its start and the three spaces between its marked
    // runs; the space that joins two items merges with the next word. That is 4 plain and 4 marked
    // runs an item, so 160 plain ones of 320 in all.
    EXPECT_EQ(plain, 4 * kItems);
    EXPECT_EQ(before.size(), 8 * kItems);
}

TEST_F(SpanReuseTest, AChangedRunGetsANewSpanAndEveryOtherChildKeepsItsOwn)
{
    const struct
    {
        const char *name;
        MkNodeKind kind;
        bool bold;
    } cases[] = {
        {"plain run", MkNodeKind::InlineText, false},
        {"bold run", MkNodeKind::InlineText, true},
        {"link", MkNodeKind::InlineLink, false},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.name);
        const MkNode::Ptr child = middleOfKind(change.kind, change.bold);
        ASSERT_TRUE(child);
        auto &text = static_cast<MkTextNode &>(*child);
        // Adding a letter changes the run's text but not the number of children, so old and new
        // spans can still be matched one to one.
        text.setText(text.text() + QStringLiteral("x"));
        layOut();
        const QList<MkInlineSpan::Ptr> after = spans();
        ASSERT_EQ(after.size(), before.size());
        // Of 320 spans, 319 must be the same objects as before and one is new.
        EXPECT_EQ(takenAgain(after), before.size() - 1);
        expectSameAsAFreshBuild(context);
        // The edits build on each other, so each round is measured against the spans of the round
        // before. Against the first build, the second round would already miss two spans.
        before = after;
    }
}

TEST_F(SpanReuseTest, ARunShownRawInTheMiddleLeavesTheOtherChildrenTheirSpans)
{
    const MkNode::Ptr bold = middleOfKind(MkNodeKind::InlineText, true);
    ASSERT_TRUE(bold);
    rootViewModel->setDragRenderActivePinnedNodeIds({bold->id()});
    layOut();
    const QList<MkInlineSpan::Ptr> after = spans();
    // "**", the source and "**" instead of one span.
    EXPECT_EQ(after.size(), before.size() + 2);
    // The bold run's single span is replaced by three, which makes 322 from 320. None of the three
    // comes from the first build, so 319 are taken.
    EXPECT_EQ(takenAgain(after), before.size() - 1);
    EXPECT_TRUE(view->textLayout()->text().contains(
        QStringLiteral("**%1**").arg(static_cast<const MkTextNode &>(*bold).text())));
    expectSameAsAFreshBuild(context);

    // Back to its rendered form: the raw spans go, the rest are still the first build's.
    rootViewModel->setDragRenderActivePinnedNodeIds({});
    layOut();
    EXPECT_EQ(spans().size(), before.size());
    // Still one short of all: the rendered span of the bold run was dropped while it was raw and
    // is built anew, even though it looks as it did at first.
    EXPECT_EQ(takenAgain(spans()), before.size() - 1);
    expectSameAsAFreshBuild(context);
}

TEST_F(SpanReuseTest, AnotherThemeMakesEverySpanAgainInItsColours)
{
    // A changed copy leaves the fixture's context alone. It goes straight to the view's build, and
    // the spans are read right after that, with no further layOut() in between.
    MkNodeBuildContext dark = context;
    dark.colorScheme.primary = 0xFF123456;
    view->build(dark);
    const QList<MkInlineSpan::Ptr> after = spans();
    // Even spans without a colour of their own are made again, so the rebuild is not limited to
    // the links that the changed colour touches.
    EXPECT_EQ(takenAgain(after), 0);
    qsizetype links = 0;
    for (const MkInlineSpan::Ptr &span : after) {
        if (span->style() && span->style()->color == MkArgb(0xFF123456))
            ++links;
    }
    // One link an item, each in the new primary colour.
    EXPECT_EQ(links, kItems);
    expectSameAsAFreshBuild(dark);
}

TEST_F(SpanReuseTest, ALayoutThatLetItsSpanGoGetsAllSpansMadeAgain)
{
    const MkNode &block = *blocks.at(0);
    // Lets go from the outside in: first the root box, then the boxes of the sections, then the
    // block's own. The assertions after this confirm that the view really gave up its layout,
    // since otherwise the rest would test an ordinary rebuild.
    box->detachRoot();
    box.reset();
    for (const MkNode::Ptr &child : document->root()->children()) {
        if (child->isSectionNode())
            rootView->getNodeView(child->id())->releaseBuiltBoxes();
    }
    ASSERT_TRUE(rootView->releaseBuiltBoxesIn(block));
    ASSERT_FALSE(view->textLayout());
    layOut();
    // The old spans are still alive in "before", so zero means that the new build had no layout to
    // take them from, not that they had been destroyed.
    EXPECT_EQ(takenAgain(spans()), 0);
    expectSameAsAFreshBuild(context);
}

// The views of the runs and links that their block lays out make no render state of their own
// until something asks for one; images and formulas, which the block places, keep theirs.
TEST_F(TextBlockViewsTest, InlineRunViewsMakeTheirRenderStateOnlyWhenAskedFor)
{
    open(QStringLiteral("a **b** [c](d) `e` [f][g] ![h](i.png) $j$ k\n\n[g]: u"));
    rootViewModel->setEditable(true);
    layOut();
    const MkNode::Ptr block = blocks.at(0);
    ASSERT_TRUE(rootView->getNodeView(block->id())->hasRenderState());
    qsizetype runs = 0;
    QList<MkNodeView::Ptr> runViews;
    for (const MkNode::Ptr &child : block->children()) {
        const MkNodeView::Ptr view = rootView->getNodeView(child->id());
        const MkNodeKind kind = child->nodeKind();
        // These three kinds are drawn as part of the block's own text. The other children here, an
        // image and a formula, are placed as boxes and so need a render state.
        const bool run = kind == MkNodeKind::InlineText || kind == MkNodeKind::InlineLink
            || kind == MkNodeKind::InlineReferenceLink;
        SCOPED_TRACE(child->markdownText().toStdString());
        if (!run) {
            EXPECT_TRUE(view->hasRenderState());
            continue;
        }
        ++runs;
        EXPECT_FALSE(view->hasRenderState());
        // Asking for the layout or the built box, and releasing boxes that were never made, must
        // not create a render state as a side effect. That is why its absence is checked again at
        // the end.
        EXPECT_FALSE(static_cast<const MkTextNodeView &>(*view).textLayout());
        EXPECT_FALSE(view->builtBox());
        view->releaseBuiltBoxes();
        EXPECT_FALSE(view->hasRenderState());
        runViews.append(view);
    }
    // Keeps the loop above from passing without having met a fair number of runs.
    EXPECT_GE(runs, 7);
    // Asked for, each is the text render state its kind of view has.
    for (const MkNodeView::Ptr &view : std::as_const(runViews)) {
        // renderState() creates the state on first use. The views were collected first so that all
        // checks for a missing state are over before any is made.
        EXPECT_TRUE(dynamic_cast<MkTextNodeRenderState *>(&view->renderState()));
        EXPECT_TRUE(view->hasRenderState());
    }
    // A rebuild with the caret in a run still lays the block out as one text.
    const MkNode::Ptr bold = firstOfKind(*block, MkNodeKind::InlineText, 1);
    ASSERT_TRUE(bold);
    // Markdown offset 2 lies behind the two opening asterisks, directly before the "b". The caret
    // there makes the run show its source.
    rootViewModel->setCaretPosition(markdownAt(bold, 2));
    layOut();
    EXPECT_TRUE(layoutOf(*block)->text().contains(QStringLiteral("**b**")));
}

// ---- paragraphs and headings ------------------------------------------------------------------

TEST_F(TextBlockViewsTest, AHeadingShowsItsMarkerOnlyWithTheCaretInIt)
{
    // The marker "## " takes up markdown offsets 0 to 3, so the caret at 1 is inside it and the
    // source is shown.
    open(QStringLiteral("## Title"));
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(blocks.at(0));
    rootViewModel->setEditable(true);
    rootViewModel->setCaretPosition(markdownAt(paragraph, 1));
    layOut();
    const auto view = richView(*paragraph);
    EXPECT_EQ(view->textLayout()->text(), QStringLiteral("## Title"));

    // Offset 6 is in the word, between "t" and "l". The caret is still in the heading but no
    // longer in the marker, which is enough to hide it.
    rootViewModel->setCaretPosition(markdownAt(paragraph, 6));
    layOut();
    EXPECT_EQ(view->textLayout()->text(), QStringLiteral("Title"));
    // A click at the very start lands after the hidden marker.
    const DocumentPosition start = view->resolveInlinePosition(
        DocumentPosition(paragraph, TextNodePosition(0)));
    EXPECT_EQ(start.node(), MkNode::Ptr(paragraph));
    EXPECT_EQ(start.offsetSpace(), OffsetSpace::markdown);
    // Display offset 0 and markdown offset 3 are the same place while the marker is hidden;
    // returning 0 would put the caret in front of the marker.
    EXPECT_EQ(start.offset(), 3);
}

TEST_F(TextBlockViewsTest, AClickRightOfAFormulaLandsAfterItsClosingDollar)
{
    open(QStringLiteral("sum $x+y$"));
    layOut();
    const MkNode::Ptr math = firstOfKind(*blocks.at(0), MkNodeKind::InlineMath);
    const auto view = richView(*blocks.at(0));
    const QList<QRectF> &boxes = view->textLayout()->textPainter().placeholderBoxes();
    ASSERT_EQ(boxes.size(), 1);
    const QRectF box = boxes.first();
    // The layout text is "sum " and one placeholder character, so the end is 5 and the placeholder
    // begins at 4.
    const qsizetype end = view->textLayout()->text().size();
    const DocumentPosition after = view->resolveInlinePosition(
        DocumentPosition(blocks.at(0), TextNodePosition(end)),
        QPointF(box.right() + 3, box.center().y()));
    // The result moves from the block to the formula's own node, where offsets count its source: 5
    // for "$x+y$", behind the closing dollar sign.
    EXPECT_EQ(after.node(), math);
    EXPECT_EQ(after.offset(), math->markdownLength());
    // Inside the placeholder: proportionally inside the "$" signs.
    const DocumentPosition inside = view->resolveInlinePosition(
        DocumentPosition(blocks.at(0), TextNodePosition(end - 1)),
        QPointF(box.left() + 0.1, box.center().y()));
    EXPECT_EQ(inside.node(), math);
    // The point is only a tenth of a pixel inside the box, so the proportional position falls on
    // the first place after the opening dollar sign.
    EXPECT_EQ(inside.offset(), 1);
}

struct StyleCase
{
    const char *name;
    QString markdown;
    double fontSize;
    int weight;
    double lineHeight;
    double caretHeight;
};

TEST_F(TextBlockViewsTest, HeadingAndBodyStylesAndCaretHeights)
{
    // For body text the caret is as tall as the line, 18 × 1.5 = 27. For a level 1 heading the
    // line would be 32 × 1.25 = 40, but the caret is expected to be 32, the font size.
    const StyleCase cases[] = {
        {"level 1", QStringLiteral("# Big"), 32, 700, 1.25, 32},
        {"body", QStringLiteral("Body text"), 18, 400, 1.5, 27},
        {"header cell", QStringLiteral("| head |\n|---|\n| body |"), 18, 700, 1.5, 27},
    };
    for (const StyleCase &style : cases) {
        SCOPED_TRACE(style.name);
        open(style.markdown);
        layOut();
        // The first cell found in a table is a header cell, which is the one that must be bold at
        // the body size.
        const MkNode::Ptr text = blocks.at(0)->nodeKind() == MkNodeKind::Table
            ? firstOfKind(*blocks.at(0), MkNodeKind::TableCell)
            : blocks.at(0);
        const auto layout = richView(*text)->textLayout();
        EXPECT_EQ(layout->textStyle().fontSize, style.fontSize);
        // An unset weight counts as the normal 400.
        EXPECT_EQ(layout->textStyle().fontWeight.value_or(400), style.weight);
        EXPECT_EQ(layout->textStyle().height, style.lineHeight);
        EXPECT_DOUBLE_EQ(layout->caretHeight(), style.caretHeight);
    }
}

// ---- lists ------------------------------------------------------------------------------------

TEST_F(TextBlockViewsTest, ListMarkersFollowTheLevelAndIndentByIt)
{
    open(QStringLiteral("- a\n  - b\n    - c\n      - d"));
    layOut();
    QList<MkNode::Ptr> items;
    // The items are collected in the order of the walk, outer before inner, so an item's index in
    // the list is also its nesting level.
    blocks.at(0)->forEachInSubtree([&](MkNode &node) {
        if (node.nodeKind() == MkNodeKind::ListItem)
            items.append(document->root()->nodeById(node.id()));
    });
    ASSERT_EQ(items.size(), 4);
    // Three shapes take turns, so the fourth level begins again with the disc.
    const QStringList shapes{QStringLiteral("disc"), QStringLiteral("ring"),
                             QStringLiteral("square"), QStringLiteral("disc")};
    for (int level = 0; level < 4; ++level) {
        auto view = std::dynamic_pointer_cast<MkListItemNodeView>(
            rootView->getNodeView(items.at(level)->id()));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->markerBox()->markerDescription(), shapes.at(level)) << level;
        // The text starts after the indent and the 42 px marker column.
        EXPECT_NEAR(boundsOf(*items.at(level)).left(), 24.0 * level + 42, 0.01) << level;
    }
}

TEST_F(TextBlockViewsTest, DeepLevelsStopAtTheirIndentAndNumbersDefaultToOne)
{
    open(QStringLiteral("- deep"));
    const auto deep = std::static_pointer_cast<MkListItemNode>(
        firstOfKind(*blocks.at(0), MkNodeKind::ListItem));
    // The level is set on the node directly. Uncapped, it would indent by 20 × 24 = 480; the
    // expected 384 is 16 steps, so deeper levels move no further to the right.
    deep->setLevel(20);
    layOut(800);
    EXPECT_NEAR(boundsOf(*deep).left(), 384 + 42, 0.01);

    open(QStringLiteral("1. one"));
    layOut();
    const MkNode::Ptr item = firstOfKind(*blocks.at(0), MkNodeKind::ListItem);
    // Without a number of its own an ordered item still needs a marker. The second layOut()
    // rebuilds the item so that the marker is made from the changed node.
    std::static_pointer_cast<MkListItemNode>(item)->setOrderedNumber(std::nullopt);
    layOut();
    const auto view = std::dynamic_pointer_cast<MkListItemNodeView>(rootView->getNodeView(item->id()));
    EXPECT_EQ(view->markerBox()->markerDescription(), QStringLiteral("1."));
}

TEST_F(TextBlockViewsTest, TappingACheckedTaskBoxRunsOneToggle)
{
    int runs = 0;
    std::shared_ptr<MkListItemNode> toggled;
    // Nothing in the fixture runs commands, so this callback records the command and applies its
    // effect to the node. Reading taskChecked() through the pointer is valid only because the item
    // is a task.
    callbacks.execute = [&](const MkViewCommand &command) {
        const auto *toggle = dynamic_cast<const ToggleTaskListItemCommand *>(&command);
        ASSERT_TRUE(toggle);
        ++runs;
        toggled = toggle->item();
        // What the editor's run of the command leaves behind.
        toggled->setTaskChecked(!*toggled->taskChecked());
    };
    open(QStringLiteral("- [x] done"));
    layOut();
    const MkNode::Ptr item = firstOfKind(*blocks.at(0), MkNodeKind::ListItem);
    auto view = std::dynamic_pointer_cast<MkListItemNodeView>(rootView->getNodeView(item->id()));
    const std::shared_ptr<MkListItemMarkerBox> marker = view->markerBox();
    ASSERT_TRUE(marker->marker().taskChecked.value_or(false));

    MkHitTestResult hit;
    // 21 is the middle of the 42 pixel marker column. The point is converted for the hit test from
    // the root box, and the hit entry then supplies the position in the marker's own coordinates
    // for the events.
    const QPointF centre = marker->localToViewport({21, marker->size().height() / 2});
    ASSERT_TRUE(box->hitTest(hit, centre));
    ASSERT_EQ(hit.entries().front().target, std::static_pointer_cast<MkRenderObject>(marker));
    // The press and the release are both delivered, and together they must run the command once,
    // not once each.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        MkPointerEvent event;
        event.type = type;
        event.button = Qt::LeftButton;
        event.localPosition = hit.entries().front().localPosition;
        marker->handlePointerEvent(event);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(toggled, item);
    layOut();
    // The marker box was fetched before the rebuild, so this also shows that the same box is kept
    // and updated. An empty optional is not equal to false, so the item must still be a task.
    EXPECT_EQ(marker->marker().taskChecked, false); // drawn outlined now
}

TEST_F(TextBlockViewsTest, MediaWithoutAMeasuredSizeTakesThirtyByTwentySix)
{
    open(QStringLiteral("clip ![](a.mp3) end"));
    ASSERT_TRUE(firstOfKind(*blocks.at(0), MkNodeKind::InlineMedia));
    layOut();
    const auto view = richView(*blocks.at(0));
    // The sizes are asked for directly from the view, with the active ids and a width given
    // explicitly, so the answer does not depend on the layout made above.
    const QList<MkPlaceholderDimensions> dimensions = view->getPlaceholderDimensions(
        view->inlineChildNodes(), rootViewModel->effectiveRenderActiveNodeIds(), 400);
    ASSERT_EQ(dimensions.size(), 1);
    EXPECT_EQ(dimensions.first().size, QSizeF(30, 26));
}

// ---- selection, composition, search -----------------------------------------------------------

TEST_F(TextBlockViewsTest, ASelectionAcrossBlocksCoversTheMiddleBlockWhole)
{
    open(QStringLiteral("first block\n\nmiddle block\n\nlast block\n\nafter"));
    // The selection names only its two ends, in the first and third block. The middle block
    // appears in neither, and its view has to work out that it lies between them.
    rootViewModel->setSelection(DocumentSelection(markdownAt(blocks.at(0), 3),
                                                  markdownAt(blocks.at(2), 4)));
    layOut();
    const auto middle = richView(*blocks.at(1));
    const QList<QRectF> rects = middle->selectionRectsForLayout();
    ASSERT_FALSE(rects.isEmpty());
    // "middle block" has 12 characters, so this is the rectangle of its whole text.
    const QRectF whole = middle->textLayout()->getLocalSelectionRects(0, 12).first();
    EXPECT_NEAR(rects.first().left(), whole.left(), 0.01);
    EXPECT_NEAR(rects.last().right(), whole.right(), 0.01);
    EXPECT_TRUE(richView(*blocks.at(3))->selectionRectsForLayout().isEmpty());
    // The last block is selected up to the extent only.
    const QList<QRectF> last = richView(*blocks.at(2))->selectionRectsForLayout();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_NEAR(last.last().right(),
                richView(*blocks.at(2))->textLayout()->getLocalSelectionRects(0, 4).last().right(),
                0.01);
}

TEST_F(TextBlockViewsTest, AFullySelectedRawImageAddsItsPlaceholderBox)
{
    open(QStringLiteral("a ![alt](p.png) b"));
    const MkNode::Ptr block = blocks.at(0);
    const MkNode::Ptr image = firstOfKind(*block, MkNodeKind::InlineImage);
    rootViewModel->setEditable(true);
    rootViewModel->setDragRenderActivePinnedNodeIds({image->id()});
    // A raw image shows both its source and its picture, so the rectangles of the selected
    // characters alone would leave the picture looking unselected.
    rootViewModel->setSelection(DocumentSelection(markdownAt(block, 0),
                                                  markdownAt(block, block->markdownLength())));
    layOut();
    const auto view = richView(*block);
    const QList<QRectF> &boxes = view->textLayout()->textPainter().placeholderBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(view->selectionRectsForLayout().contains(boxes.first()));
    // Only part of the image's source selected: no placeholder box.
    rootViewModel->setSelection(DocumentSelection(markdownAt(block, 0), markdownAt(block, 5)));
    EXPECT_FALSE(view->selectionRectsForLayout().contains(boxes.first()));
}

TEST_F(TextBlockViewsTest, ACompositionShowsOnlyInItsOwnNode)
{
    open(QStringLiteral("abc\n\nother"));
    MkImeEditingValue value;
    value.text = QStringLiteral("xyz");
    value.composingRange = DocumentTextRange(0, 3);
    // The range 3 to 3 is empty and lies at the end of "abc", so the composed text is inserted
    // there and replaces nothing.
    rootView->setImeComposition(
        MkImeCompositionSession(blocks.at(0)->id(), DocumentTextRange(3, 3), value));
    rootViewModel->setSelection(DocumentSelection(markdownAt(blocks.at(0), 0),
                                                  markdownAt(blocks.at(0), 3)));
    layOut();
    EXPECT_EQ(richView(*blocks.at(0))->textLayout()->text(), QStringLiteral("abcxyz"));
    EXPECT_EQ(richView(*blocks.at(1))->textLayout()->text(), QStringLiteral("other"));
    // A selection in the composing node still gets its rectangles, although the layout text is now
    // longer than the node's text.
    EXPECT_FALSE(richView(*blocks.at(0))->selectionRectsForLayout().isEmpty());
}

TEST_F(TextBlockViewsTest, ATextBoxAsksItsViewForDecorationsAcrossRebuildsAndAfterARelease)
{
    open(QStringLiteral("abc def\n\nother"));
    layOut();
    const std::shared_ptr<MkRichTextNodeView> view = richView(*blocks.at(0));
    // The box is held until the end of the test. Its address then cannot be given to the second
    // box, which keeps the comparison of the two pointers meaningful.
    const std::shared_ptr<MkTextNodeBox> firstBox = view->textRenderState().textLayoutKey();
    EXPECT_TRUE(firstBox->decorations().selectionRects.isEmpty());

    // A rebuild over the same box keeps its handlers: the new selection reaches it.
    rootViewModel->setSelection(DocumentSelection(markdownAt(blocks.at(0), 0),
                                                  markdownAt(blocks.at(0), 3)));
    layOut();
    ASSERT_EQ(view->textRenderState().textLayoutKey(), firstBox);
    EXPECT_EQ(firstBox->decorations().selectionRects, view->selectionRectsForLayout());
    EXPECT_FALSE(firstBox->decorations().selectionRects.isEmpty());

    // The box made after the view let its boxes go gets the handlers too.
    box->detachRoot();
    view->releaseBuiltBoxes();
    layOut();
    const std::shared_ptr<MkTextNodeBox> secondBox = view->textRenderState().textLayoutKey();
    ASSERT_NE(secondBox, firstBox);
    EXPECT_EQ(secondBox->decorations().selectionRects, view->selectionRectsForLayout());
    EXPECT_FALSE(secondBox->decorations().selectionRects.isEmpty());
}

TEST_F(TextBlockViewsTest, AMatchAfterARawLinkIsHighlightedOnItsOwnCharacters)
{
    open(QStringLiteral("[ab](u) target"));
    const MkNode::Ptr block = blocks.at(0);
    const MkNode::Ptr link = firstOfKind(*block, MkNodeKind::InlineLink);
    rootViewModel->setEditable(true);
    rootViewModel->setDragRenderActivePinnedNodeIds({link->id()});
    // Content offsets of "target" in "ab target".
    const qsizetype start = 3;
    const qsizetype end = 9;
    rootViewModel->setSearchMatches(QStringLiteral("target"), false, false,
                                    {MkSearchMatch(block, {}, DocumentTextRange(start, end))}, 0);
    layOut();
    const auto view = richView(*block);
    const auto layout = view->textLayout();
    ASSERT_EQ(layout->text(), QStringLiteral("[ab](u) target"));
    const QList<MkSearchHighlightRect> rects = view->searchHighlightRects();
    ASSERT_FALSE(rects.isEmpty());
    // The match is given in content offsets, 3 to 9. Raw, the link shows 7 characters where its
    // content has 2, so the match moves by 5 to 8 and 14 in the layout text.
    const QRectF expected = layout->getLocalSelectionRects(8, 14).first();
    EXPECT_NEAR(rects.first().rect.left(), expected.left(), 0.01);
    EXPECT_NEAR(rects.last().rect.right(), expected.right(), 0.01);
}

// A long text's first paint shapes the segments it shows and no more, so the text appears as
// soon as they are; the half screen beyond the painted area is ready from the next paint on.
TEST_F(TextBlockViewsTest, ALongTextsFirstPaintShapesOnlyTheSegmentsItShows)
{
    const std::shared_ptr<MkTextNodeBox> textBox = openLongText(60000);
    ASSERT_TRUE(textBox);
    const MkTextPainter &painter = layoutOf(*blocks.at(0))->textPainter();
    ASSERT_GT(painter.segmentCount(), 10);
    constexpr double kShown = 3000;
    QImage image(400, int(kShown), QImage::Format_ARGB32_Premultiplied);
    // Each call paints with a new painter and the same clip, so the only difference between the
    // first and second paint is what the text painter already holds.
    const auto paint = [&] {
        QPainter qpainter(&image);
        qpainter.setClipRect(QRectF(0, 0, 400, kShown));
        textBox->paint(qpainter, {0, 0});
    };
    paint();
    const qsizetype firstPaint = painter.laidOutSegmentCount();
    paint();
    // The rows down to the painted area's bottom were measured by the first paint already.
    const qsizetype bottom = painter.positionForOffset(QPointF(0, kShown - 1)).offset;
    const QList<qsizetype> starts = painter.segmentStarts();
    // A segment is visible if it starts at or before the last visible character. With starts at 0,
    // 4000 and 8000 and a bottom at 5000, that makes two.
    const qsizetype shown = std::count_if(starts.cbegin(), starts.cend(),
                                          [bottom](qsizetype start) { return start <= bottom; });
    EXPECT_EQ(firstPaint, shown);
    EXPECT_GT(painter.laidOutSegmentCount(), shown) << "the half screen below follows";
}

// Of a new long text, the first paint shows the first rows that its painter broke and asks for a
// layout, which breaks the rest of the segment; the rows shown stay where they were.
TEST_F(TextBlockViewsTest, ALongTextsFirstPaintShowsItsFirstRowsAndTheNextLayoutTheRest)
{
    const std::shared_ptr<MkTextNodeBox> textBox = openLongText(30000);
    ASSERT_TRUE(textBox);
    const MkTextPainter &painter = layoutOf(*blocks.at(0))->textPainter();
    ASSERT_TRUE(painter.isPartlyLaidOut());
    // The end of the first stretch of text that is already broken into rows. Caret positions are
    // known only up to here before the next layout.
    const qsizetype broken = painter.laidOutRuns().first().second;
    const QRectF caret(0, 0, 1, 10);
    QList<QPointF> shown;
    // Takes samples at a fixed step through the broken rows. The loop at the end of the test
    // recomputes the same offsets from the index, so both must use the same step.
    for (qsizetype offset = 0; offset < broken; offset += 97)
        shown.append(painter.caretOffset({offset, MkPositionAffinity::downstream}, caret));
    ASSERT_GT(shown.size(), 5);

    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter qpainter(&image);
        qpainter.setClipRect(QRectF(0, 0, 400, 600));
        textBox->paint(qpainter, {0, 0});
    }
    EXPECT_TRUE(painter.isPartlyLaidOut()) << "the first paint breaks nothing more";
    // The paint itself only marks the box; the remaining rows are broken when the layout runs.
    EXPECT_TRUE(textBox->needsLayout());

    // Runs from the root box with a width of 400 and no limit on the height, which performs the
    // layout that the paint asked for.
    box->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity});
    EXPECT_FALSE(painter.isPartlyLaidOut());
    EXPECT_TRUE(painter.isLaidOut(0, painter.segmentStarts().at(1)));
    for (qsizetype index = 0; index < shown.size(); ++index) {
        EXPECT_EQ(painter.caretOffset({index * 97, MkPositionAffinity::downstream}, caret),
                  shown.at(index))
            << index * 97;
    }
}

// ---- quotes, rules, tables of contents --------------------------------------------------------

TEST_F(TextBlockViewsTest, AQuoteHasOneBarBesideAllItsBlocksAndGreyText)
{
    open(QStringLiteral("> one\n>\n> two"));
    layOut();
    const MkNode::Ptr quote = blocks.at(0);
    const auto quoteView = rootView->getNodeView(quote->id());
    const std::shared_ptr<MkNodeBox> key = quoteView->renderState().key();
    EXPECT_EQ(key->leftBorderColor(), MkQuoteNodeView::kBarColor);
    const MkNode::Ptr first = firstOfKind(*quote, MkNodeKind::Paragraph);
    const MkNode::Ptr second = firstOfKind(*quote, MkNodeKind::Paragraph, 1);
    ASSERT_TRUE(first && second);
    const QRectF quoteRect = *key->viewportRect();
    EXPECT_NEAR(boundsOf(*first).left() - quoteRect.left(), 14, 0.01);
    EXPECT_NEAR(boundsOf(*second).left() - quoteRect.left(), 14, 0.01);
    EXPECT_GE(quoteRect.bottom(), boundsOf(*second).bottom());
    EXPECT_EQ(layoutOf(*first)->textStyle().color, MkQuoteNodeView::kTextColor);

    // Painted: the bar runs unbroken from the first block's top to the second's bottom.
    QImage image(400, int(quoteRect.bottom()) + 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        box->paint(painter, {0, 0});
    }
    // Every pixel row from the first paragraph to the second is probed, including the gap between
    // them, where separate bars for each block would break. The first and last rows are left out
    // because they may be only partly covered. The assertion ends the test at the first bad row
    // and so avoids a message for each.
    for (int y = int(boundsOf(*first).top()) + 1; y < int(boundsOf(*second).bottom()) - 1; ++y)
        ASSERT_EQ(image.pixel(2, y), QColor::fromRgba(MkQuoteNodeView::kBarColor).rgba()) << y;
    // The column at 7 lies right of the bar and left of the text, which starts at 14, so it must
    // still be background.
    EXPECT_EQ(image.pixel(7, int(boundsOf(*first).center().y())), QColor(Qt::white).rgba());
}

TEST_F(TextBlockViewsTest, ARuleIsTwoPixelsWithSpaceAboveAndBelow)
{
    open(QStringLiteral("---"));
    layOut();
    const auto key = rootView->getNodeView(blocks.at(0)->id())->renderState().key();
    EXPECT_EQ(key->padding().top, 8);
    EXPECT_EQ(key->padding().bottom, 20);
    // The space above, the line and the space below add up: 8 + 2 + 20 = 30.
    EXPECT_DOUBLE_EQ(key->size().height(), 30);
}

TEST_F(TextBlockViewsTest, ATableOfContentsListsShownHeadingsIndentedByLevel)
{
    // The blank heading and the one inside the quote are there for their entries: the first gets a
    // substitute title, and the second is listed although it is not a top-level block.
    open(QStringLiteral("[TOC]\n\n# One\n\n## Two\n\n#### Four\n\n###### Six\n\n##    \n\n> ## Quoted"));
    const MkNode::Ptr toc = blocks.at(0);
    ASSERT_EQ(toc->nodeKind(), MkNodeKind::TableOfContents);
    QStringList scrolled;
    rootView->setScrollToNode([&](const QString &id) { scrolled.append(id); });
    layOut();
    const auto view = std::dynamic_pointer_cast<MkTocNodeView>(rootView->getNodeView(toc->id()));
    const auto headings = view->tocHeadings();
    QStringList titles;
    for (const auto &heading : headings)
        titles.append(heading.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("One"), QStringLiteral("Two"),
                                   QStringLiteral("Four"), QStringLiteral("Six"),
                                   QStringLiteral("Untitled heading"), QStringLiteral("Quoted")}));
    const auto key = view->renderState().key();
    ASSERT_EQ(key->childCount(), 1);
    auto &list = dynamic_cast<MkTocListBox &>(key->childAt(0));
    ASSERT_EQ(list.entryCount(), headings.size());
    // Each level below the first adds 18, so levels 1, 2, 4 and 6 give 0, 18, 54 and 90. The level
    // counts, not the position in the list: the step from 2 to 4 is a double one.
    const QList<double> indents{0, 18, 54, 90};
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(list.entryAt(index).indent(), indents.at(index));

    auto &entry = list.entryAt(1);
    // A release on the title is enough to follow the entry; no press is sent first.
    MkPointerEvent release;
    release.type = QEvent::MouseButtonRelease;
    release.button = Qt::LeftButton;
    release.localPosition = entry.titleRect().center();
    entry.handlePointerEvent(release);
    EXPECT_EQ(scrolled, QStringList{headings.at(1).nodeId});
}

// A long note's contents list: a press far down reaches its entry, painting touches only the
// entries in the painted area, and a rebuild keeps the laid-out entries until a heading changes.
class LongTableOfContentsTest : public TextBlockViewsTest
{
protected:
    static constexpr int kHeadings = 400;

    void SetUp() override
    {
        TextBlockViewsTest::SetUp();
        QStringList lines{QStringLiteral("[TOC]")};
        for (int index = 0; index < kHeadings; ++index)
            lines.append(QStringLiteral("## Heading %1").arg(index));
        // The contents block comes first, so the heading of entry n is block n + 1. The tests
        // below use this shift, for example entry 317 and block 318.
        open(lines.join(QStringLiteral("\n\n")));
        rootView->setScrollToNode([this](const QString &id) { scrolled.append(id); });
        layOut();
    }

    // Looks the list up again on each call, so it gives the current box after a rebuild. The cast
    // to a reference throws if the child is another kind of box.
    MkTocListBox &list() const
    {
        const auto view = rootView->getNodeView(blocks.at(0)->id());
        return dynamic_cast<MkTocListBox &>(view->renderState().key()->childAt(0));
    }

    QStringList scrolled;
};

TEST_F(LongTableOfContentsTest, APressFarDownTapsThatEntry)
{
    MkTocListBox &entries = list();
    ASSERT_EQ(entries.entryCount(), kHeadings);
    MkTocEntryBox &target = entries.entryAt(317);
    // The title's rectangle is relative to its entry, so the entry's offset is added to get a
    // point in the list.
    const QPointF inList = target.offset() + target.titleRect().center();
    MkHitTestResult result;
    ASSERT_TRUE(entries.hitTest(result, inList));
    ASSERT_FALSE(result.entries().empty());
    EXPECT_EQ(result.entries().front().target.get(), &target);

    MkPointerEvent release;
    release.type = QEvent::MouseButtonRelease;
    release.button = Qt::LeftButton;
    release.localPosition = result.entries().front().localPosition;
    target.handlePointerEvent(release);
    EXPECT_EQ(scrolled, QStringList{blocks.at(318)->id()});

    // Beside a title nothing is hit, nor below the last entry.
    MkHitTestResult indent;
    // This point is at the height of the same entry but 40 pixels past the end of its title: only
    // the title reacts, not the whole row.
    EXPECT_FALSE(entries.hitTest(indent, target.offset() + QPointF(target.titleRect().right() + 40,
                                                                   target.size().height() / 2)));
    MkHitTestResult below;
    EXPECT_FALSE(entries.hitTest(below, QPointF(5, entries.size().height() + 1)));
}

TEST_F(LongTableOfContentsTest, PaintingDrawsOnlyTheEntriesInThePaintedArea)
{
    MkTocListBox &entries = list();
    // The first entry's height stands for all rows. That holds here because all headings have the
    // same level and short titles.
    const double rowHeight = entries.entryAt(0).size().height();
    ASSERT_GT(rowHeight, 0);
    // A window of three rows somewhere in the middle, painted with the list at the origin.
    const int firstRow = 200;
    QImage image(400, int(3 * rowHeight), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Moving the list up by 200 rows puts entry 200 at the top edge of the image.
        entries.paint(painter, QPointF(0, -firstRow * rowHeight));
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixel(x, y) != QColor(Qt::white).rgba() ? 1 : 0;
    }
    // Skipping entries outside the painted area must not go so far that the visible ones disappear
    // as well.
    EXPECT_GT(inked, 0);

    // A recording keeps every command, clipped or not: what a clip of three rows records is a
    // small part of what a clip of three hundred records.
    const auto recordedBytes = [&](int rows) {
        QPicture picture;
        QPainter painter(&picture);
        painter.setClipRect(QRectF(0, 0, 400, rows * rowHeight));
        // The list is moved up by 100 rows this time, so 300 of its 400 entries remain below the
        // top edge. A shift of 200 would leave only 200 for the larger clip.
        entries.paint(painter, QPointF(0, -firstRow * rowHeight / 2));
        // Ending the painter completes the recording, so the size is read only after this.
        painter.end();
        return picture.size();
    };
    const uint few = recordedBytes(3);
    const uint many = recordedBytes(300);
    EXPECT_GT(few, 0u);
    // The larger clip shows a hundred times as many rows. Asking for a factor of 20 leaves room
    // for the fixed cost that both recordings carry.
    EXPECT_GT(many, 20 * few);
}

TEST_F(LongTableOfContentsTest, ARebuildKeepsTheEntriesUntilAHeadingChanges)
{
    const auto view = rootView->getNodeView(blocks.at(0)->id());
    // Kept only to compare addresses after the rebuild.
    MkTocEntryBox *const before = &list().entryAt(10);
    rootView->buildKeyedChild(context, *view);
    EXPECT_EQ(&list().entryAt(10), before);
    // The kept entries are still laid out, so an unchanged rebuild causes no layout work either.
    EXPECT_FALSE(list().needsLayout());

    auto heading = std::static_pointer_cast<MkParagraphNode>(blocks.at(11));
    // The node is materialised before its text is replaced, so the edit is made on a complete
    // node.
    document->ensureNodeMaterialized(*heading);
    heading->setText(QStringLiteral("Renamed"));
    rootView->buildKeyedChild(context, *view);
    ASSERT_EQ(list().entryCount(), kHeadings);
    EXPECT_EQ(list().entryAt(10).title(), QStringLiteral("Renamed"));
    // The neighbouring entry keeps its own title, which shows that the change reached the right
    // row and did not shift the list.
    EXPECT_EQ(list().entryAt(9).title(), QStringLiteral("Heading 9"));
}

TEST_F(TextBlockViewsTest, ATableOfContentsCountsOnlyScopedBlocks)
{
    open(QStringLiteral("[TOC]\n\n# Shown\n\n# Hidden"), {}, false);
    // The ids given to the scope are the blocks it leaves out: block 2 is the heading "Hidden",
    // and only "Shown" is expected in the list.
    const MkDocumentScope scope({blocks.at(2)->id()});
    // The scope is passed in when the view models are made, and the views are built on those
    // models, so both are created again here, in that order, and each block is then realised by
    // hand.
    rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, scope);
    rootView = createNodeViews(document->root(), rootViewModel, callbacks);
    for (const MkNode::Ptr &block : blocks)
        realizeBlock(block);
    const auto view = std::dynamic_pointer_cast<MkTocNodeView>(rootView->getNodeView(blocks.at(0)->id()));
    ASSERT_EQ(view->tocHeadings().size(), 1);
    EXPECT_EQ(view->tocHeadings().first().title, QStringLiteral("Shown"));
}

} // namespace
