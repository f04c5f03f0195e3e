/*
 * Checks the geometry of a laid-out text node: carets, rows, selections, hit testing,
 * placeholders, inline code boxes and text being composed. Each layout gets its text, style and
 * placeholders first and then a direction and width, after which its painter can be asked for rows
 * and boxes. Answers come in local coordinates or in global ones, which also need a laid-out box,
 * here one fixed at a known origin. Later tests check what survives a change of input, comparing
 * reused painters with fresh ones and counting the segments laid out. Offsets refer to the
 * document's text, also while a composition changes the text on display.
 */
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"

#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"
#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "foundation/mk_exceptions.h"
#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The origin is away from zero and differs in x and y, so mixing up local and global coordinates,
// or the two axes, changes the numbers.
const QPointF kOrigin(100, 50);
// A placeholder stands in the text as this one character, so it takes up one offset like a letter.
const QChar kLayoutObject = QChar::ObjectReplacementCharacter;

// Each test gets a new fixture and so a new box. A test may clear the box's size without affecting
// another.
class TextNodeLayoutTest : public testing::Test
{
protected:
    // The wrapping and width expectations depend on this font's measurements, so a test stops here
    // when the font is missing instead of failing on misleading numbers.
    void SetUp() override { ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans"; }

    // Builds a layout that is ready to be asked: the constructor takes the content, and
    // updateLayoutInputs then supplies the direction and the width. The default node has the id
    // "node-1", which the composition tests have to name for their session to apply. A caller
    // passes its own node when the kind of node matters, as for a code body.
    std::unique_ptr<MkTextNodeLayout> makeLayout(const QString &text, double width,
                                                 MkTextStyle style = mkPinnedTestStyle(),
                                                 MkInlineSpan::Ptr span = nullptr,
                                                 MkPlaceholderDimensionsBuilder builder = {},
                                                 std::shared_ptr<MkTextNode> node = nullptr)
    {
        if (!node) {
            node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("node-1"),
                                                text);
        }
        auto layout = std::make_unique<MkTextNodeLayout>(node, box, text, style, 27.0, span,
                                                         std::move(builder));
        layout->updateLayoutInputs(Qt::LeftToRight, width);
        return layout;
    }

    static MkPlaceholderDimensionsBuilder fixedPlaceholders(QList<MkPlaceholderDimensions> list)
    {
        // The list is copied into the builder and returned for whatever width is asked, so these
        // placeholders do not scale with the layout.
        return [list](double) { return list; };
    }

    static MkPlaceholderDimensions bottomBox(double width, double height)
    {
        return MkPlaceholderDimensions{QSizeF(width, height), MkPlaceholderAlignment::bottom};
    }

    // The rectangle in the text's local coordinates.
    static QRectF local(const std::optional<QRectF> &global)
    {
        // Taking the origin off again lets global results be compared with the painter's local
        // rows and boxes. A missing rectangle becomes an empty one.
        return global ? global->translated(-kOrigin) : QRectF();
    }

    std::shared_ptr<MkFixedOriginTextBox> box = std::make_shared<MkFixedOriginTextBox>(kOrigin);
};

TEST_F(TextNodeLayoutTest, EmptyTextIsOneRowWithTheBaseStyleCaret)
{
    const auto layout = makeLayout(QString(), 300, mkPinnedTestStyle(18, 1.5));
    const MkTextPainter &painter = layout->textPainter();
    // Even without characters there is one row, so that a caret has a place and a height.
    ASSERT_EQ(painter.lineMetrics().size(), 1);
    const MkLineMetrics row = painter.lineMetrics().first();
    // 18 px at a line height of 1.5.
    EXPECT_NEAR(row.height(), 27.0, 0.01);

    const QRectF caret = local(layout->getCaretRect(0));
    EXPECT_NEAR(caret.height(), 27.0, 0.01);
    // The row's top is its baseline minus its ascent, and the caret starts exactly there, with no
    // offset of its own.
    EXPECT_NEAR(caret.top(), row.baseline - row.ascent, 0.01);
    EXPECT_DOUBLE_EQ(caret.left(), 0);
    EXPECT_DOUBLE_EQ(caret.width(), 1);

    // With nothing to move over, both ends of the line are offset 0.
    for (const CaretLineBoundary boundary : {CaretLineBoundary::start, CaretLineBoundary::end}) {
        const auto target =
            layout->getLineBoundaryTarget(0, boundary, MkPositionAffinity::downstream);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->offset, 0);
    }
}

TEST_F(TextNodeLayoutTest, CaretHeightWithoutLineHeightIsTheFontsOwn)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    const auto layout = makeLayout(QStringLiteral("x"), 300, style);
    // Without a line height in the style, the expected caret height is ascent plus descent of the
    // same font, with no extra leading.
    const QFontMetricsF metrics(mkFontFromTextStyle(style, QGuiApplication::font()));
    EXPECT_NEAR(local(layout->getCaretRect(1)).height(), metrics.ascent() + metrics.descent(),
                0.01);
}

TEST_F(TextNodeLayoutTest, SoftWrapOffsetIsUpperRowEndUpstreamAndLowerRowStartDownstream)
{
    const QString text = QStringLiteral("hello world again");
    const auto layout = makeLayout(text, 80);
    const QList<MkLineMetrics> rows = layout->textPainter().lineMetrics();
    // At 80 pixels the rows are "hello ", "world " and "again", so the first wrap lies at offset
    // 6. The checks below rely on exactly this division.
    ASSERT_EQ(rows.size(), 3);
    const qsizetype wrap = text.indexOf(QLatin1String("world"));

    // One offset has two places at a soft wrap, and the affinity decides which one is shown. Both
    // carets are asked for offset 6.
    const QRectF upstream = local(layout->getCaretRect(wrap, MkPositionAffinity::upstream));
    const QRectF downstream = local(layout->getCaretRect(wrap, MkPositionAffinity::downstream));
    EXPECT_NEAR(upstream.center().y(), (rows[0].top() + rows[0].bottom()) / 2, 0.01);
    // Offset 4 is inside "hello", so a caret to the right of it shows that the upstream one stands
    // near the row's end and not at its start.
    EXPECT_GT(upstream.left(), local(layout->getCaretRect(wrap - 2)).left());
    EXPECT_NEAR(downstream.center().y(), (rows[1].top() + rows[1].bottom()) / 2, 0.01);
    EXPECT_DOUBLE_EQ(downstream.left(), 0);

    // Clicking past the end of the upper row lands on its end, leaning upstream.
    const DocumentPosition pastUpperEnd =
        layout->getDocumentPositionAtLocalPoint(QPointF(79, rows[0].baseline));
    EXPECT_EQ(pastUpperEnd.offset(), wrap);
    EXPECT_EQ(pastUpperEnd.affinity(), MkPositionAffinity::upstream);
    const DocumentPosition lowerStart =
        layout->getDocumentPositionAtLocalPoint(QPointF(0, rows[1].baseline));
    EXPECT_EQ(lowerStart.offset(), wrap);
    EXPECT_EQ(lowerStart.affinity(), MkPositionAffinity::downstream);

    // Home and End on the upper row.
    const auto end = layout->getLineBoundaryTarget(1, CaretLineBoundary::end,
                                                   MkPositionAffinity::downstream);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (MkTextPosition{wrap, MkPositionAffinity::upstream}));
    // Offset 8 lies inside "world", so Home goes back to 6 and not to the start of the whole text.
    const auto start = layout->getLineBoundaryTarget(wrap + 2, CaretLineBoundary::start,
                                                     MkPositionAffinity::downstream);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->offset, wrap);
}

TEST_F(TextNodeLayoutTest, CaretBesideAPlaceholderSpansItsBox)
{
    // The placeholder is the character at offset 2, so offset 2 is its left side and offset 3 its
    // right side.
    const QString text = QStringLiteral("ab") + kLayoutObject + QStringLiteral("cd");
    const auto layout = makeLayout(text, 300, mkPinnedTestStyle(), nullptr,
                                   fixedPlaceholders({bottomBox(30, 26)}));
    const MkTextPainter &painter = layout->textPainter();
    ASSERT_EQ(painter.placeholderBoxes().size(), 1);
    const QRectF placeholder = painter.placeholderBoxes().first();
    EXPECT_DOUBLE_EQ(placeholder.width(), 30);
    EXPECT_DOUBLE_EQ(placeholder.height(), 26);

    // These are the two carets that lean towards the placeholder: downstream before it and
    // upstream after it. They take over its top and its height of 26.
    for (const auto &[offset, affinity] :
         {std::pair{2, MkPositionAffinity::downstream},
          std::pair{3, MkPositionAffinity::upstream}}) {
        const QRectF caret = local(layout->getCaretRect(offset, affinity));
        EXPECT_DOUBLE_EQ(caret.top(), placeholder.top()) << offset;
        EXPECT_DOUBLE_EQ(caret.height(), 26) << offset;
    }
    // The other sides of the box are plain text carets.
    EXPECT_NE(local(layout->getCaretRect(2, MkPositionAffinity::upstream)).height(), 26);
    EXPECT_NE(local(layout->getCaretRect(3, MkPositionAffinity::downstream)).height(), 26);
    // The caret after the placeholder stands at its right edge, so the box's width of 30 is part
    // of the caret's position.
    EXPECT_NEAR(local(layout->getCaretRect(3, MkPositionAffinity::upstream)).left(),
                placeholder.right(), 0.01);
}

TEST_F(TextNodeLayoutTest, CaretOnARowMadeTallerByAPlaceholderKeepsTheBaseHeightOnTheBaseline)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    // The same letters without a placeholder give the caret height that the taller row must not
    // change.
    const auto plain = makeLayout(QStringLiteral("ab"), 300, style);
    const QRectF plainCaret = local(plain->getCaretRect(1));

    const QString text = QStringLiteral("ab") + kLayoutObject;
    const auto layout =
        makeLayout(text, 300, style, nullptr, fixedPlaceholders({bottomBox(20, 40)}));
    const MkLineMetrics row = layout->textPainter().lineMetrics().first();
    // The placeholder has to make the row clearly taller than a text caret. Otherwise a caret
    // stretched to the row could not be told from a correct one.
    ASSERT_GE(row.height(), 40);
    ASSERT_GT(row.height(), plainCaret.height() + 10);

    // Offset 1 lies between the two letters and does not touch the placeholder, so the caret is
    // measured from the font and hangs on the baseline, not on the top of the row.
    const QRectF caret = local(layout->getCaretRect(1));
    EXPECT_NEAR(caret.height(), plainCaret.height(), 0.01);
    const QFontMetricsF metrics(mkFontFromTextStyle(style, QGuiApplication::font()));
    EXPECT_NEAR(caret.top(), row.baseline - metrics.ascent(), 0.01);
    // The placeholder's bottom lies the font's descent below the baseline.
    EXPECT_NEAR(layout->textPainter().placeholderBoxes().first().bottom(),
                row.baseline + metrics.descent(), 0.01);
}

TEST_F(TextNodeLayoutTest, CodeBodyCaretAfterAFinalLineFeedIsOnTheEmptyLastRow)
{
    const QString text = QStringLiteral("ab\n");
    // The kind of node decides how a final line feed is treated, so the same text is laid out as a
    // code body here and as an ordinary text node at the end.
    auto code = std::make_shared<MkCodeBodyNode>(QList<MkNode::Ptr>{}, QStringLiteral("c"), text);
    const auto layout = makeLayout(text, 300, mkPinnedTestStyle(), nullptr, {}, code);
    const QList<MkLineMetrics> rows = layout->textPainter().lineMetrics();
    // The text has three characters, yet there are two rows: the one with "ab" and its line feed,
    // and an empty one after it.
    ASSERT_EQ(rows.size(), 2);

    const QRectF caret = local(layout->getCaretRect(3));
    EXPECT_GE(caret.top(), rows[1].top() - 0.01);
    EXPECT_DOUBLE_EQ(caret.left(), 0);
    // Offset 3 is the start and also the end of the empty last row, so End stays where it is.
    const auto end =
        layout->getLineBoundaryTarget(3, CaretLineBoundary::end, MkPositionAffinity::downstream);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->offset, 3);
    // Upstream, the end is the line feed's own row.
    const auto upstreamStart =
        layout->getLineBoundaryTarget(3, CaretLineBoundary::start, MkPositionAffinity::upstream);
    ASSERT_TRUE(upstreamStart.has_value());
    EXPECT_EQ(upstreamStart->offset, 0);

    // Outside a code body the same text keeps the caret on the line feed's row.
    const auto paragraph = makeLayout(text, 300);
    // Offset 3 is the end of the text in both layouts, but here the caret lies above the second
    // row's top.
    EXPECT_LT(local(paragraph->getCaretRect(3)).top(), rows[1].top());
}

TEST_F(TextNodeLayoutTest, PointsOutsideAllTextStillGiveARowAndAPosition)
{
    const QString text = QStringLiteral("hello world again");
    const auto layout = makeLayout(text, 80);
    const QList<MkLineMetrics> rows = layout->textPainter().lineMetrics();
    ASSERT_EQ(rows.size(), 3);
    struct Case
    {
        const char *name;
        QPointF point;
        int row;
        qsizetype offset;
    };
    // A point outside is moved to the nearest row and then to that row's nearest end. The rows
    // start at offsets 0, 6 and 12, and the text ends at 17, so the point below on the left gives
    // 12 and the one on the right 17.
    const Case cases[] = {
        {"above, left", QPointF(-20, -40), 0, 0},
        {"left of the middle row", QPointF(-20, rows[1].baseline), 1, 6},
        {"right of the last row", QPointF(500, rows[2].baseline), 2, text.size()},
        {"below, right", QPointF(500, 900), 2, text.size()},
        {"below, left", QPointF(-5, 900), 2, 12},
    };
    for (const Case &entry : cases) {
        // The row and the offset are asked for separately and must agree, since callers may use
        // either one.
        EXPECT_EQ(layout->getRowAtLocalPoint(entry.point), rows[entry.row]) << entry.name;
        EXPECT_EQ(layout->getDocumentPositionAtLocalPoint(entry.point).offset(), entry.offset)
            << entry.name;
    }
}

TEST_F(TextNodeLayoutTest, CaretRectRejectsOffsetsOutsideTheTextAndNeedsALaidOutBox)
{
    const auto layout = makeLayout(QStringLiteral("hello"), 300);
    // Valid offsets run from 0 to the length, here 5, because a caret may also stand after the
    // last character. Outside that range the answer is empty and is not moved to the nearest end.
    EXPECT_FALSE(layout->getCaretRect(-1).has_value());
    EXPECT_FALSE(layout->getCaretRect(6).has_value());
    EXPECT_TRUE(layout->getCaretRect(5).has_value());
    // Caret rectangles are global, so the first one starts at the origin's x of 100.
    EXPECT_EQ(layout->getCaretRect(0)->topLeft().x(), kOrigin.x());

    // Clearing the size puts the box in the state before its own layout. The text is still laid
    // out, so what fails below does so because of the box alone.
    box->size.reset();
    EXPECT_FALSE(layout->getCaretRect(2).has_value());
    EXPECT_FALSE(layout->getLocalDropCaretRect(2).has_value());
    EXPECT_FALSE(layout->globalBounds().has_value());
    EXPECT_FALSE(layout->globalPointToLocal(QPointF(1, 1)).has_value());
    EXPECT_FALSE(layout->getGlobalSelectionBounds(0, 3).has_value());
    EXPECT_FALSE(
        layout->getLineBoundaryTarget(1, CaretLineBoundary::end, MkPositionAffinity::downstream));
    // Local geometry does not need the box.
    EXPECT_EQ(layout->getLocalSelectionRects(0, 3).size(), 1);
    // A global point is taken as the local origin.
    EXPECT_EQ(layout->getDocumentPositionAtGlobalOffset(QPointF(500, 500)).offset(), 0);
}

TEST_F(TextNodeLayoutTest, ALayoutNeedsANodeButNotABox)
{
    // The node is required at construction, since the positions given out refer to it.
    EXPECT_THROW(MkTextNodeLayout(nullptr, box, QStringLiteral("a"), mkPinnedTestStyle(), 27),
                 MkArgumentException);
    auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("n"),
                                             QStringLiteral("a"));
    // A layout without a box can exist before it is shown. Global rectangles are then empty, but a
    // position can still be given and names the layout's node.
    MkTextNodeLayout unmounted(node, nullptr, QStringLiteral("a"), mkPinnedTestStyle(), 27);
    EXPECT_FALSE(unmounted.getCaretRect(0).has_value());
    EXPECT_FALSE(unmounted.globalBounds().has_value());
    EXPECT_EQ(unmounted.getDocumentPositionAtGlobalOffset(QPointF(50, 50)).node(), node);
}

TEST_F(TextNodeLayoutTest, BoxGeometryMovesBetweenLocalAndGlobal)
{
    const auto layout = makeLayout(QStringLiteral("hello"), 300);
    // The global bounds are those of the box, 400 by 200, and not of the text, which was laid out
    // at a width of 300.
    EXPECT_EQ(layout->globalBounds(), QRectF(kOrigin, QSizeF(400, 200)));
    EXPECT_EQ(layout->globalPointToLocal(kOrigin + QPointF(3, 4)), QPointF(3, 4));
    // The point lies far to the right of the word, so the offset is the text's end. The same point
    // moved by the origin must give the same offset through the global call.
    const qsizetype local = layout->getTextOffsetAtLocalPosition(QPointF(500, 5));
    EXPECT_EQ(local, 5);
    EXPECT_EQ(layout->getDocumentPositionAtGlobalOffset(kOrigin + QPointF(500, 5)).offset(), 5);
    // The drop caret is 2 pixels wide where the ordinary caret is 1, and it is given in local
    // coordinates. Adding the origin must lead to the same corner.
    const QRectF drop = *layout->getLocalDropCaretRect(5);
    EXPECT_DOUBLE_EQ(drop.width(), 2);
    EXPECT_EQ(drop.topLeft() + kOrigin, layout->getCaretRect(5)->topLeft());
}

TEST_F(TextNodeLayoutTest, SelectionRectsAreEmptyForEqualOffsetsAndIgnoreOrder)
{
    const QString text = QStringLiteral("hello world again");
    const auto layout = makeLayout(text, 80);
    // A collapsed range has no area, so it gives no boxes, not a box of zero width.
    EXPECT_TRUE(layout->getLocalSelectionRects(5, 5).isEmpty());
    EXPECT_EQ(layout->getLocalSelectionRects(7, 2), layout->getLocalSelectionRects(2, 7));
    // One box per row the range touches.
    const QList<QRectF> rects = layout->getLocalSelectionRects(2, 14);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_LT(rects[0].top(), rects[1].top());
    EXPECT_DOUBLE_EQ(rects[1].left(), 0);

    // The bounds enclose the three boxes. The first box starts further right, but the other two
    // start at 0, so the left edge is 0.
    const QRectF bounds = local(layout->getGlobalSelectionBounds(2, 14));
    EXPECT_DOUBLE_EQ(bounds.top(), rects[0].top());
    EXPECT_DOUBLE_EQ(bounds.bottom(), rects[2].bottom());
    EXPECT_DOUBLE_EQ(bounds.left(), 0);
}

TEST_F(TextNodeLayoutTest, SelectionOverAPlaceholderIncludesItsBox)
{
    const QString text = QStringLiteral("ab") + kLayoutObject + QStringLiteral("cd");
    const auto layout = makeLayout(text, 300, mkPinnedTestStyle(), nullptr,
                                   fixedPlaceholders({bottomBox(30, 26)}));
    // The range covers "b", the placeholder and "c". Each gives a box of its own, because the
    // placeholder's height differs from the text's.
    const QList<QRectF> rects = layout->getLocalSelectionRects(1, 4);
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[1], layout->textPainter().placeholderBoxes().first());
    // Neighbouring boxes meet without a gap, so the highlight looks continuous.
    EXPECT_NEAR(rects[0].right(), rects[1].left(), 0.01);
    EXPECT_NEAR(rects[1].right(), rects[2].left(), 0.01);
}

TEST_F(TextNodeLayoutTest, BuilderGetsAnInfiniteWidthBeforeTheFirstPassAndTheRealWidthAfter)
{
    // Records each width the builder is called with, so the test can check the number of calls as
    // well as their values.
    QList<double> widths;
    const MkPlaceholderDimensionsBuilder builder = [&widths](double width) {
        widths.append(width);
        // An image that fills half the width, as image placeholders scale with it.
        const double side = std::isfinite(width) ? width / 2 : 50;
        return QList<MkPlaceholderDimensions>{
            MkPlaceholderDimensions{QSizeF(side, 20), MkPlaceholderAlignment::bottom}};
    };
    const QString text = QString(kLayoutObject);
    auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("n"), text);
    // Constructed directly, since makeLayout would set a width at once and hide the state before
    // the first pass.
    MkTextNodeLayout layout(node, box, text, mkPinnedTestStyle(), 27);
    EXPECT_TRUE(std::isinf(layout.layoutWidth()));
    // New fields ask the builder right away, with the infinite width still in force, so dimensions
    // of 50 are known before any layout.
    layout.updateTextLayoutFields({}, nullptr, builder, text, mkPinnedTestStyle(), 27);
    ASSERT_EQ(widths.size(), 1);
    EXPECT_TRUE(std::isinf(widths.first()));
    EXPECT_DOUBLE_EQ(layout.placeholderDimensions().first().size.width(), 50);

    // A known width asks the builder a second time: 300 gives a placeholder of 150, which replaces
    // the provisional 50.
    layout.updateLayoutInputs(Qt::LeftToRight, 300);
    ASSERT_EQ(widths.size(), 2);
    EXPECT_DOUBLE_EQ(widths.last(), 300);
    EXPECT_DOUBLE_EQ(layout.textPainter().placeholderBoxes().first().width(), 150);
}

TEST_F(TextNodeLayoutTest, EqualInputsKeepTheLaidOutPainter)
{
    const QString text = QStringLiteral("hello world");
    const MkInlineSpan::Ptr span = MkInlineSpan::text(QString(), mkPinnedTestStyle(),
                                                      {MkInlineSpan::text(text)});
    const auto layout = makeLayout(text, 300, mkPinnedTestStyle(), span);
    // The address is remembered to compare identity, not content: the same painter object must
    // still be there after equal inputs.
    const MkTextPainter *painter = &layout->textPainter();

    // A span rebuilt with the same content counts as equal.
    const MkInlineSpan::Ptr sameSpan = MkInlineSpan::text(QString(), mkPinnedTestStyle(),
                                                          {MkInlineSpan::text(text)});
    // The fields and the width are given again as a rebuild of the view would do it. Doing the
    // work again here would mean a new text layout at every build.
    layout->updateTextLayoutFields({}, sameSpan, {}, text, mkPinnedTestStyle(), 27);
    layout->updateLayoutInputs(Qt::LeftToRight, 300);
    EXPECT_EQ(&layout->textPainter(), painter);

    // A changed input lays out again.
    layout->updateLayoutInputs(Qt::LeftToRight, 40);
    EXPECT_DOUBLE_EQ(layout->textPainter().width(), 40);
    // At a width of 40 the two words no longer fit beside each other, so the text has more than
    // one row.
    EXPECT_GT(layout->textPainter().lineMetrics().size(), 1);
    layout->updateTextLayoutFields({}, nullptr, {}, QStringLiteral("hi"), mkPinnedTestStyle(), 27);
    EXPECT_EQ(layout->textPainter().text(), QStringLiteral("hi"));
    // New inline code ranges are taken over.
    layout->updateTextLayoutFields({DocumentTextRange(0, 1)}, nullptr, {}, QStringLiteral("hi"),
                                   mkPinnedTestStyle(), 27);
    EXPECT_EQ(layout->inlineCodeRanges().size(), 1);
}

TEST_F(TextNodeLayoutTest, ANewWidthDirectionOrPlaceholderSizeLaysTheKeptTextOutAsAFreshLayout)
{
    // Styled words around two formulas' placeholders, one on the baseline and one at the bottom.
    MkTextStyle bold = mkPinnedTestStyle();
    bold.fontWeight = 700;
    const QString text = QStringLiteral("alpha beta ") + kLayoutObject
        + QStringLiteral(" gamma delta epsilon ") + kLayoutObject + QStringLiteral(" zeta");
    const MkInlineSpan::Ptr span = MkInlineSpan::text(
        QString(), mkPinnedTestStyle(),
        {MkInlineSpan::text(QStringLiteral("alpha beta ")), MkInlineSpan::placeholder(),
         MkInlineSpan::text(QStringLiteral(" gamma delta epsilon "), bold),
         MkInlineSpan::placeholder(), MkInlineSpan::text(QStringLiteral(" zeta"))});
    // Both sizes and the baseline offset scale together, so a factor of 1.5 turns the first
    // placeholder from 40 by 30 into 60 by 45.
    const auto dimensions = [](double scale) {
        return QList<MkPlaceholderDimensions>{
            MkPlaceholderDimensions{QSizeF(40 * scale, 30 * scale),
                                    MkPlaceholderAlignment::baseline,
                                    MkTextBaseline::alphabetic, 22 * scale},
            bottomBox(25 * scale, 12 * scale)};
    };
    double scale = 1;
    // The builder refers to the variable, so changing the scale alters what the kept layout is
    // told at its next update without giving it a new builder.
    const auto builder = [&scale, &dimensions](double) { return dimensions(scale); };
    auto kept = makeLayout(text, 300, mkPinnedTestStyle(), span, builder);
    ASSERT_EQ(kept->textPainter().placeholderBoxes().size(), 2);

    struct Step
    {
        const char *name;
        Qt::LayoutDirection direction;
        double width;
        double scale;
    };
    // The steps follow one another on the same layout, so each starts from what the one before
    // left behind. The fourth keeps the width of 200 and changes the direction and the placeholder
    // sizes.
    const Step steps[] = {
        {"narrower", Qt::LeftToRight, 90, 1},
        {"wider again", Qt::LeftToRight, 300, 1},
        {"right to left", Qt::RightToLeft, 200, 1},
        {"measured formulas", Qt::LeftToRight, 200, 1.5},
        {"unbounded", Qt::LeftToRight, kInfinity, 0.5},
    };
    for (const Step &step : steps) {
        // Set before the update, because the builder is called while the inputs are taken over.
        scale = step.scale;
        kept->updateLayoutInputs(step.direction, step.width);
        auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("fresh"),
                                                 text);
        // The fresh layout has no earlier state, so its result is the measure for the kept one.
        // Its builder holds its own copy of the scale.
        MkTextNodeLayout fresh(node, box, text, mkPinnedTestStyle(), 27.0, span,
                               [&dimensions, scale = step.scale](double) {
                                   return dimensions(scale);
                               });
        fresh.updateLayoutInputs(step.direction, step.width);
        const MkTextPainter &reused = kept->textPainter();
        const MkTextPainter &expected = fresh.textPainter();
        EXPECT_EQ(reused.lineMetrics(), expected.lineMetrics()) << step.name;
        EXPECT_EQ(reused.placeholderBoxes(), expected.placeholderBoxes()) << step.name;
        EXPECT_DOUBLE_EQ(reused.width(), expected.width()) << step.name;
        EXPECT_DOUBLE_EQ(reused.height(), expected.height()) << step.name;
        // The range runs from inside the first word to inside the last and so includes both
        // placeholders.
        EXPECT_EQ(reused.boxesForRange(3, text.size() - 2), expected.boxesForRange(3, text.size() - 2))
            << step.name;
        // The text has 39 characters, with the placeholders at offsets 11 and 33. Going through 0
        // to 39 also covers the carets beside them and at both ends.
        for (qsizetype offset = 0; offset <= text.size(); ++offset) {
            const MkTextPosition position{offset, MkPositionAffinity::downstream};
            EXPECT_EQ(reused.caretOffset(position, QRectF(0, 0, 1, 20)),
                      expected.caretOffset(position, QRectF(0, 0, 1, 20)))
                << step.name << " at " << offset;
        }
        // Hit testing uses the painter in the other direction, from a point to an offset, so it is
        // compared separately.
        EXPECT_EQ(reused.positionForOffset(QPointF(70, 10)).offset,
                  expected.positionForOffset(QPointF(70, 10)).offset)
            << step.name;
    }
    // A narrow width wraps the text onto several rows, with both formulas on the way.
    scale = 1;
    // Comes after the unbounded step, so the kept text has to go from no wrapping back to several
    // rows.
    kept->updateLayoutInputs(Qt::LeftToRight, 90);
    EXPECT_GT(kept->textPainter().lineMetrics().size(), 2);
    EXPECT_GT(kept->textPainter().placeholderBoxes().at(1).top(),
              kept->textPainter().placeholderBoxes().at(0).top());
}

TEST_F(TextNodeLayoutTest, InlineCodeBoxesAreKeptUntilTheLayoutChanges)
{
    const QString text = QStringLiteral("call value here and there");
    const auto layout = makeLayout(text, 300);
    layout->updateTextLayoutFields({DocumentTextRange(5, 10)}, nullptr, {}, text,
                                   mkPinnedTestStyle(), 27);
    // The range covers "value". Its boxes must be the same as those of a selection over the same
    // offsets.
    EXPECT_EQ(layout->localInlineCodeRects(), layout->getLocalSelectionRects(5, 10));
    // Comparing the addresses shows that the call returns a stored list. The contents after a
    // change are checked below, since a stored list could have gone stale.
    EXPECT_EQ(&layout->localInlineCodeRects(), &layout->localInlineCodeRects());

    // A narrower width wraps the range onto the next row: the boxes follow.
    layout->updateLayoutInputs(Qt::LeftToRight, 40);
    EXPECT_EQ(layout->localInlineCodeRects(), layout->getLocalSelectionRects(5, 10));
    ASSERT_FALSE(layout->localInlineCodeRects().isEmpty());
    // At this width "value" no longer fits beside "call", so its box lies below the first row. A
    // box kept from the old width would still have a top of 0.
    EXPECT_GT(layout->localInlineCodeRects().first().top(), 0);

    // New ranges replace the old boxes; none leave none.
    layout->updateTextLayoutFields({DocumentTextRange(0, 4), DocumentTextRange(15, 18)}, nullptr,
                                   {}, text, mkPinnedTestStyle(), 27);
    // The boxes follow the order of the ranges and are joined in one list.
    QList<QRectF> expected = layout->getLocalSelectionRects(0, 4);
    expected.append(layout->getLocalSelectionRects(15, 18));
    EXPECT_EQ(layout->localInlineCodeRects(), expected);
    layout->updateTextLayoutFields({}, nullptr, {}, text, mkPinnedTestStyle(), 27);
    EXPECT_TRUE(layout->localInlineCodeRects().isEmpty());
}

TEST_F(TextNodeLayoutTest, InlineCodeBoxesOfALongLineAreThoseOfTheLaidOutSegments)
{
    QString text;
    // The words add up to 55,100 characters, enough for the painter to divide the text into many
    // segments and to lay them out only as needed.
    for (int word = 0; word < 8000; ++word) {
        text += QStringLiteral("word%1 ").arg(word % 89);
    }
    // A range every few hundred characters, one across each of many segment edges.
    QList<DocumentTextRange> ordered;
    for (qsizetype start = 3; start + 40 < text.size(); start += 333) {
        ordered.append(DocumentTextRange(start, start + 40));
    }
    QList<DocumentTextRange> shuffled = ordered;
    // The reversed list shows that the result does not depend on the ranges being sorted, and that
    // the boxes still come in the order of the ranges given.
    std::reverse(shuffled.begin(), shuffled.end());
    for (const auto &[name, ranges] : {std::pair{"in order", ordered}, std::pair{"reversed", shuffled}}) {
        SCOPED_TRACE(name);
        const auto layout = makeLayout(text, 300);
        layout->updateTextLayoutFields(ranges, nullptr, {}, text, mkPinnedTestStyle(), 27);
        const MkTextPainter &painter = layout->textPainter();
        // With only a few segments the two stretches below could run into each other or into the
        // first one.
        ASSERT_GT(painter.segmentCount(), 10);
        // Two runs of laid-out segments apart from the first one.
        painter.layOutBetween(0.3 * painter.height(), 0.3 * painter.height() + 1500);
        painter.layOutBetween(0.7 * painter.height(), 0.7 * painter.height() + 800);
        // The first segment and the two stretches make three separate runs, so the lookup has to
        // handle gaps between them.
        ASSERT_GE(painter.laidOutRuns().size(), 3);
        // Counted before the boxes are asked for, so that the last check can tell whether the
        // question itself caused layout work.
        const qsizetype laidOut = painter.laidOutSegmentCount();

        QList<DocumentTextRange> shown;
        // Gathers the ranges that lie wholly in segments already laid out, asked one by one as a
        // plain reference for the layout's own selection.
        for (const DocumentTextRange &range : ranges) {
            if (painter.isLaidOut(range.contentStart(), range.contentEnd())) {
                shown.append(range);
            }
        }
        ASSERT_GT(shown.size(), 3);
        // Some ranges have to be left out, or the test could not show that those in segments not
        // laid out are skipped.
        ASSERT_LT(shown.size(), ranges.size());
        QList<QRectF> expected;
        for (const DocumentTextRange &range : shown) {
            // These ranges are already laid out, so working out the expected boxes does not change
            // the count taken above.
            expected.append(layout->getLocalSelectionRects(range.contentStart(), range.contentEnd()));
        }
        EXPECT_EQ(layout->localInlineCodeRects(), expected);
        EXPECT_EQ(painter.laidOutSegmentCount(), laidOut) << "asking laid nothing more out";
    }
}

TEST_F(TextNodeLayoutTest, ATextNotedAsAppendedExtendsThePainterOnlyWhenItsStartIsUnchanged)
{
    const MkTextStyle style = mkPinnedTestStyle();
    MkTextStyle bold;
    bold.fontWeight = 700;
    QString start;
    for (int word = 0; word < 3000; ++word) {
        start += QStringLiteral("word%1 ").arg(word % 89);
    }
    const QString more = QStringLiteral("and then some more words at the end ").repeated(200);
    // The style changes only for the first five characters, so the text is the same in both
    // variants. The difference must be found in the span, not in the characters.
    const auto spanOf = [&](bool boldStart, bool withMore) {
        QList<MkInlineSpan::Ptr> parts{MkInlineSpan::text(start.left(5), boldStart ? bold : style),
                                       MkInlineSpan::text(start.mid(5))};
        if (withMore) {
            parts.append(MkInlineSpan::text(more));
        }
        return MkInlineSpan::text(QString(), style, parts);
    };
    const QRectF caret(0, 0, 1, 10);
    const auto caretAt = [&](const MkTextPainter &painter, qsizetype offset) {
        return painter.caretOffset({offset, MkPositionAffinity::downstream}, caret);
    };
    struct Case
    {
        const char *name;
        bool restyledBetween; // the start turns bold in a change between, not noted as appended
        bool extended;
    };
    // The two flags are opposites: the painter may be extended only if nothing before the appended
    // text has changed since it was laid out.
    for (const Case &test : {Case{"appended", false, true}, Case{"restyled before", true, false}}) {
        SCOPED_TRACE(test.name);
        const auto layout = makeLayout(start, 300, style, spanOf(false, false));
        const qsizetype before = layout->textPainter().segmentCount();
        ASSERT_GT(before, 2);
        // Asking for the metrics of all rows makes the painter measure every segment, so the later
        // counts show what was kept from this state.
        layout->textPainter().lineMetrics();
        if (test.restyledBetween) {
            // The painter is not asked for after this change, so it still holds the old, lighter
            // start when the append is noted. Extending it then would keep the wrong style.
            layout->updateTextLayoutFields({}, spanOf(true, false), {}, start, style, 27);
        }
        layout->updateTextLayoutFields({}, spanOf(test.restyledBetween, true), {}, start + more,
                                       style, 27);
        // The note follows the new fields and comes before the painter is asked for. It says how
        // the text changed, but the start must still be compared with what the painter holds.
        layout->noteTextAppended();
        // The counter is static and may have grown earlier, so its value is read just before the
        // painter is asked for and compared just after.
        const qint64 passes = MkTextPainter::lineBreakPassCount();
        const MkTextPainter &painter = layout->textPainter();
        // The comparison has to be true exactly when the painter is extended: no new pass for the
        // append, at least one after the restyling.
        EXPECT_EQ(MkTextPainter::lineBreakPassCount() == passes, test.extended);
        // An extension keeps all the earlier segments except the last, whose end changes when text
        // follows it. With 10 segments before, 9 would still be laid out.
        EXPECT_EQ(painter.laidOutSegmentCount() == before - 1, test.extended);
        const MkTextPainter fresh(*spanOf(test.restyledBetween, true), style, Qt::LeftToRight, {}, 300);
        // Every segment measured in both, so no estimate stands between.
        EXPECT_EQ(painter.lineMetrics().size(), fresh.lineMetrics().size());
        // Offset 5 is the edge of the restyled part, 40 lies shortly after it, and the third lies
        // seven characters into the appended text.
        for (const qsizetype offset : {qsizetype(5), qsizetype(40), start.size() + 7}) {
            EXPECT_EQ(caretAt(painter, offset), caretAt(fresh, offset)) << offset;
        }
    }
}

TEST_F(TextNodeLayoutTest, AdjacentRowKeepsTheHorizontalPosition)
{
    const QString text = QStringLiteral("hello world again");
    const auto layout = makeLayout(text, 80);
    const QList<MkLineMetrics> rows = layout->textPainter().lineMetrics();
    // The false asks for the row below. From x 1 on the first row this leads to the start of
    // "world", offset 6.
    const auto below =
        layout->getDocumentPositionOnAdjacentRow(QPointF(1, rows[0].baseline), false);
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->offset(), 6);
    // The same row is reached from below, so the direction is tested with one expected offset.
    const auto above =
        layout->getDocumentPositionOnAdjacentRow(QPointF(1, rows[2].baseline), true);
    ASSERT_TRUE(above.has_value());
    EXPECT_EQ(above->offset(), 6);
    // At the first and last row there is no neighbour on that side, and the empty answer lets the
    // caller tell this from a move within the text.
    EXPECT_FALSE(layout->getDocumentPositionOnAdjacentRow(QPointF(1, rows[0].baseline), true));
    EXPECT_FALSE(layout->getDocumentPositionOnAdjacentRow(QPointF(1, rows[2].baseline), false));
    // A row's bounds span the full layout width of 80, not just the width of its text.
    EXPECT_EQ(layout->localRowBounds(rows[1]), QRectF(0, rows[1].top(), 80, rows[1].height()));
}

TEST_F(TextNodeLayoutTest, RightToLeftRowsEndAtTheRightEdge)
{
    auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("n"),
                                             QStringLiteral("abc"));
    MkTextNodeLayout layout(node, box, QStringLiteral("abc"), mkPinnedTestStyle(), 27);
    layout.updateLayoutInputs(Qt::RightToLeft, 200);
    const MkLineMetrics row = layout.textPainter().lineMetrics().first();
    // The letters themselves run left to right, so it is the layout's direction that moves the row
    // to the right edge at 200.
    EXPECT_NEAR(row.left + row.width, 200, 0.01);
    EXPECT_EQ(layout.textDirection(), Qt::RightToLeft);
}

TEST_F(TextNodeLayoutTest, CompositionIsSplicedInAndOffsetsMapThroughIt)
{
    const QString text = QStringLiteral("abcdefgh");
    const auto layout = makeLayout(text, 1000);
    // The session replaces the characters at 3 and 4, "de", with the four composed ones.
    const MkImeCompositionSession session(
        QStringLiteral("node-1"), DocumentTextRange(3, 5),
        MkImeEditingValue{QStringLiteral("WXYZ"), std::nullopt, 0, 2});
    layout->applyImeComposition(&session);
    ASSERT_TRUE(layout->imeProjection() != nullptr);
    EXPECT_EQ(layout->text(), QStringLiteral("abcWXYZfgh"));

    // Document offsets lay out where the projected text has them.
    const auto reference = makeLayout(QStringLiteral("abcWXYZfgh"), 1000);
    // Offset 7 lies after the replaced part, so it moves by the difference in length: 7 + 4 - 2 =
    // 9. Offset 4 lies inside the replaced part and has no place of its own, so it goes to the
    // composition's start at 3.
    EXPECT_EQ(layout->getCaretRect(7), reference->getCaretRect(9));
    EXPECT_EQ(layout->getCaretRect(4), reference->getCaretRect(3));
    EXPECT_FALSE(layout->getCaretRect(9).has_value()); // beyond the 8 document characters
    // The composition's caret stands two characters into it, at 3 + 2 = 5 on display, and its
    // rectangle covers the four characters from 3 to 7.
    EXPECT_EQ(layout->getImeCaretRect(), reference->getCaretRect(5));
    EXPECT_EQ(layout->getImeComposingRect(), reference->getGlobalSelectionBounds(3, 7));
    // Hit testing answers document offsets.
    const QPointF insideComposition = reference->getCaretRect(6)->center() - kOrigin;
    // The document does not contain the composed text, so a point on it gives the document offset
    // where it begins. The second call gives the offset in the text on display instead.
    EXPECT_EQ(layout->getTextOffsetAtLocalPosition(insideComposition), 3);
    EXPECT_EQ(layout->getDisplayTextOffsetAtLocalPosition(insideComposition), 6);

    // Applying the same session again at the next build does not splice twice.
    const MkTextPainter *painter = &layout->textPainter();
    // The text already contains the composition. Splicing it again at 3 to 5 would replace the
    // composed characters themselves, and laying out again would replace the painter.
    layout->applyImeComposition(&session);
    EXPECT_EQ(layout->text(), QStringLiteral("abcWXYZfgh"));
    EXPECT_EQ(&layout->textPainter(), painter);

    // The view's next build with its own text drops the projection.
    layout->updateTextLayoutFields({}, nullptr, {}, text, mkPinnedTestStyle(), 27);
    EXPECT_FALSE(layout->imeProjection() != nullptr);
    EXPECT_EQ(layout->text(), text);
    EXPECT_FALSE(layout->getImeCaretRect().has_value());
    EXPECT_FALSE(layout->getImeComposingRect().has_value());
}

TEST_F(TextNodeLayoutTest, CompositionsThatDoNotFitAreNotApplied)
{
    const QString text = QStringLiteral("ab") + kLayoutObject + QStringLiteral("cd");
    struct Case
    {
        const char *name;
        QString nodeId;
        DocumentTextRange range;
        QString composed;
        MkInlineSpan::Ptr span;
    };
    // Each case breaks one condition: the node id, the range within the five characters,
    // placeholders that are neither removed nor added, and a span whose text is the layout's text.
    const Case cases[] = {
        {"another node", QStringLiteral("other"), DocumentTextRange(1, 1), QStringLiteral("x"),
         nullptr},
        {"range past the end", QStringLiteral("node-1"), DocumentTextRange(4, 9),
         QStringLiteral("x"), nullptr},
        {"replacing the placeholder", QStringLiteral("node-1"), DocumentTextRange(2, 3),
         QStringLiteral("x"), nullptr},
        {"adding a placeholder", QStringLiteral("node-1"), DocumentTextRange(0, 0),
         QString(kLayoutObject), nullptr},
        {"stale span", QStringLiteral("node-1"), DocumentTextRange(0, 0), QStringLiteral("x"),
         MkInlineSpan::text(QStringLiteral("abc"))},
    };
    // Each case gets a new layout, so one that was wrongly applied could not influence the next.
    for (const Case &entry : cases) {
        const auto layout = makeLayout(text, 300, mkPinnedTestStyle(), entry.span,
                                       fixedPlaceholders({bottomBox(30, 26)}));
        const MkImeCompositionSession session(
            entry.nodeId, entry.range, MkImeEditingValue{entry.composed, std::nullopt, -1, -1});
        layout->applyImeComposition(&session);
        // A rejected session leaves no projection and no changed text, so the node keeps showing
        // the document as it is.
        EXPECT_FALSE(layout->imeProjection() != nullptr) << entry.name;
        EXPECT_EQ(layout->text(), text) << entry.name;
    }
    const auto layout = makeLayout(text, 300);
    // No session is an ordinary input and leaves the text alone.
    layout->applyImeComposition(nullptr);
    EXPECT_EQ(layout->text(), text);
}

} // namespace
