/*
 * Checks the text painter by building span trees, laying them out at a chosen width and comparing
 * what it answers: row metrics, caret offsets, boxes, hit positions and painted pixels. The first
 * tests pin down small texts on one or a few rows. The later ones use texts long enough to be cut
 * into segments and follow which segments are laid out, kept, released or broken again, by segment
 * counts and by the class-wide count of line break passes. Many compare a painter that reached a
 * state by a shortcut (append, adoption, relayout, restyle) with one built fresh from the same
 * input. Layout happens on demand inside const calls, so the order of questions within a test is
 * part of what it checks.
 */
#include "editor/mk_editor/view/layout/mk_text_painter.h"

#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "platform/memory/mk_memory_probe.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace {

// Passed as the layout width, infinity means that rows end only at hard breaks. The painter's
// width is then that of its widest row, and the text stays in one segment however long it is.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

class TextPainterTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so without the pinned font a run
    // reports the missing font and not a string of confusing metric mismatches.
    void SetUp() override { ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans"; }
};

double caretX(const MkTextPainter &painter, qsizetype offset)
{
    // Downstream puts the caret with the character after the offset. At a soft wrap this is the
    // start of the next row, so callers that want the width up to an offset use it on rows that do
    // not wrap.
    return painter.caretOffset({offset, MkPositionAffinity::downstream}, QRectF(0, 0, 1, 10)).x();
}

TEST_F(TextPainterTest, StyledRunsChangeTheGlyphsTheyCover)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    MkTextStyle bold;
    bold.fontWeight = 700;
    MkTextStyle large;
    large.fontSize = 36;
    // The unstyled text is the yardstick: the same six characters in the base style, so a
    // difference in caret positions can come only from the run styles.
    const MkTextPainter plain(*MkInlineSpan::text(QStringLiteral("wwwwxx")), base,
                              Qt::LeftToRight, {}, kUnbounded);
    // The root has no text of its own and hands its base style down. The first child overrides the
    // weight alone, and the second has no style and so must fall back to the base, not to its bold
    // neighbour.
    const MkTextPainter styled(
        *MkInlineSpan::text(QString(), base,
                            {MkInlineSpan::text(QStringLiteral("wwww"), bold),
                             MkInlineSpan::text(QStringLiteral("xx"))}),
        base, Qt::LeftToRight, {}, kUnbounded);
    // Offset 4 lies right after the four w's. The extra pixel asks for a real change of advance,
    // more than rounding could give.
    EXPECT_GT(caretX(styled, 4), caretX(plain, 4) + 1);
    // The unstyled run after the bold one has its plain width again.
    EXPECT_NEAR(caretX(styled, 6) - caretX(styled, 4), caretX(plain, 6) - caretX(plain, 4), 0.5);

    const MkTextPainter tall(
        *MkInlineSpan::text(QStringLiteral("a"), base,
                            {MkInlineSpan::text(QStringLiteral("B"), large)}),
        base, Qt::LeftToRight, {}, kUnbounded);
    // The larger run has twice the size given to the base style, so its row should be about twice
    // as high. The factor 1.5 leaves room for font metrics that do not scale exactly.
    EXPECT_GT(tall.lineMetrics().first().height(), plain.lineMetrics().first().height() * 1.5);
}

TEST_F(TextPainterTest, LineBreaksBreakRowsAndKeepOffsets)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    // Line feed, carriage return and the Unicode paragraph separator must act alike. Each counts
    // as one character, so a and b are 0 and 1, the break is 2, c and d are 3 and 4, and the
    // length is 5.
    for (const QString &text : {QStringLiteral("ab\ncd"), QStringLiteral("ab\rcd"),
                                QStringLiteral("ab") + QChar(0x2029) + QStringLiteral("cd")}) {
        const MkTextPainter painter(*MkInlineSpan::text(text), base, Qt::LeftToRight, {},
                                    kUnbounded);
        EXPECT_EQ(painter.length(), 5);
        // Fatal, because the code below reads row 1 and would index past the end of the list if
        // the break had not made a second row.
        ASSERT_EQ(painter.lineMetrics().size(), 2);
        // Offset 3 is the first character after the break, so its caret belongs at x 0 on the top
        // of the second row.
        const QPointF lower =
            painter.caretOffset({3, MkPositionAffinity::downstream}, QRectF(0, 0, 1, 10));
        EXPECT_DOUBLE_EQ(lower.x(), 0);
        EXPECT_DOUBLE_EQ(lower.y(), painter.lineMetrics().at(1).top());
        // Upstream does not pull a hard break back to the upper row.
        EXPECT_DOUBLE_EQ(
            painter.caretOffset({3, MkPositionAffinity::upstream}, QRectF(0, 0, 1, 10)).y(),
            painter.lineMetrics().at(1).top());
        // A click past the upper row's end stays before the break.
        EXPECT_EQ(painter.positionForOffset(QPointF(300, painter.lineMetrics().at(0).baseline)),
                  (MkTextPosition{2, MkPositionAffinity::downstream}));
    }
}

TEST_F(TextPainterTest, UnboundedWidthIsTheWidestRowAndBoundedIsTheLimit)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    const MkInlineSpan::Ptr span = MkInlineSpan::text(QStringLiteral("short\nmuch longer row"));
    const MkTextPainter unbounded(*span, base, Qt::LeftToRight, {}, kUnbounded);
    // The second row is the longer one here, so a width taken from the first row, or from the last
    // measured one by accident of order, is told apart by the comparison on the next line.
    EXPECT_DOUBLE_EQ(unbounded.width(), unbounded.lineMetrics().at(1).width);
    EXPECT_GT(unbounded.lineMetrics().at(1).width, unbounded.lineMetrics().at(0).width);
    // With a finite width the painter reports the limit itself and not the widest row, so a caller
    // can place it in a column of that width.
    const MkTextPainter bounded(*span, base, Qt::LeftToRight, {}, 500);
    EXPECT_DOUBLE_EQ(bounded.width(), 500);
    EXPECT_DOUBLE_EQ(bounded.height(), bounded.lineMetrics().last().bottom());
}

TEST_F(TextPainterTest, BaselinePlaceholderSitsOnItsBaselineOffset)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    // The box is 30 high and its baseline lies 22 below its top, so it reaches 22 above the text's
    // baseline and 8 below it.
    const MkPlaceholderDimensions math{QSizeF(24, 30), MkPlaceholderAlignment::baseline,
                                       MkTextBaseline::alphabetic, 22};
    const MkTextPainter painter(
        *MkInlineSpan::text(QStringLiteral("x"), base, {MkInlineSpan::placeholder()}), base,
        Qt::LeftToRight, {math}, kUnbounded);
    ASSERT_EQ(painter.placeholderBoxes().size(), 1);
    const QRectF box = painter.placeholderBoxes().first();
    EXPECT_NEAR(box.top(), painter.lineMetrics().first().baseline - 22, 0.01);
    EXPECT_NEAR(box.height(), 30, 0.01);
    // A placeholder takes up one character: x is offset 0 and the box is offset 1, so the caret
    // before offset 1 marks the box's left edge.
    EXPECT_NEAR(box.left(), caretX(painter, 1), 0.01);
}

TEST_F(TextPainterTest, PlaceholdersWithoutDimensionsHaveNoBox)
{
    // Dimensions are matched to placeholders in order. With two placeholders and one entry, the
    // first gets the box and the second stays an ordinary character, which still answers for its
    // range.
    const MkTextPainter painter(
        *MkInlineSpan::text(QString(), mkPinnedTestStyle(),
                            {MkInlineSpan::placeholder(), MkInlineSpan::placeholder()}),
        mkPinnedTestStyle(), Qt::LeftToRight,
        {MkPlaceholderDimensions{QSizeF(10, 10), MkPlaceholderAlignment::bottom}}, kUnbounded);
    EXPECT_EQ(painter.placeholderBoxes().size(), 1);
    EXPECT_EQ(painter.boxesForRange(0, 2).size(), 2); // the box, then the second as text
}

TEST_F(TextPainterTest, PaintDrawsTheTextInItsColour)
{
    MkTextStyle base = mkPinnedTestStyle(18);
    // Colours are written as alpha, red, green, blue, so this is opaque red.
    base.color = 0xFFFF0000;
    const MkTextPainter painter(*MkInlineSpan::text(QStringLiteral("MMMM")), base,
                                Qt::LeftToRight, {}, kUnbounded);
    QImage image(80, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read, and before the image it
        // paints on goes away.
        QPainter canvas(&image);
        painter.paint(canvas, QPointF(0, 0));
    }
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Antialiased edges blend red with the white ground, which lifts green and blue
            // together. A pixel covered by 80 percent has green near 51 and counts, one covered by
            // half has about 127 and does not, and white has 255.
            if (pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60) {
                ++red;
            }
        }
    }
    EXPECT_GT(red, 20);
}

// A text of one style is laid out in that style's font and painted in its colour without
// format ranges: it must measure as the same text split into runs does, and leave the pen.
TEST_F(TextPainterTest, ATextOfOneStyleMeasuresAndPaintsAsItsRunsWould)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    MkTextStyle boldRed;
    boldRed.fontWeight = 700;
    boldRed.color = 0xFFFF0000;
    // One child that covers the whole text makes this a text of a single style although the style
    // sits on a child and differs from the base. The split painter gives the same characters and
    // style as two runs.
    const MkTextPainter whole(
        *MkInlineSpan::text(QString(), base, {MkInlineSpan::text(QStringLiteral("wwwwxx"), boldRed)}),
        base, Qt::LeftToRight, {}, kUnbounded);
    const MkTextPainter split(
        *MkInlineSpan::text(QString(), base,
                            {MkInlineSpan::text(QStringLiteral("wwww"), boldRed),
                             MkInlineSpan::text(QStringLiteral("xx"), boldRed)}),
        base, Qt::LeftToRight, {}, kUnbounded);
    const MkTextPainter plain(*MkInlineSpan::text(QStringLiteral("wwwwxx")), base,
                              Qt::LeftToRight, {}, kUnbounded);
    EXPECT_GT(caretX(whole, 6), caretX(plain, 6) + 1) << "the run's weight is kept";
    // The offsets fall inside the first run, on the seam between the two runs of the split text,
    // and at the end, so a gap or a lost advance at the seam would show.
    for (const qsizetype offset : {1, 4, 6})
        EXPECT_NEAR(caretX(whole, offset), caretX(split, offset), 0.01) << offset;
    EXPECT_DOUBLE_EQ(whole.lineMetrics().first().height(), split.lineMetrics().first().height());

    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    int red = 0;
    int blue = 0;
    {
        QPainter canvas(&image);
        // The caller's pen gets a colour that the text does not use. If paint drew with the pen,
        // blue pixels would appear, and if it set the pen without restoring it, the check after
        // the paint would fail.
        canvas.setPen(Qt::blue);
        whole.paint(canvas, QPointF(0, 0));
        EXPECT_EQ(canvas.pen().color(), QColor(Qt::blue));
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60 ? 1 : 0;
            // The bound on red keeps the white ground out, since white has full blue as well.
            // Blended edges of red glyphs have full red, so they are left out too and the count
            // can be exactly zero.
            blue += pixel.blue() > 200 && pixel.red() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(blue, 0) << "the text takes its own colour, not the pen's";
}

TEST_F(TextPainterTest, RunBackgroundsAndUnderlinesArePainted)
{
    const MkTextStyle base = mkPinnedTestStyle(18);
    MkTextStyle highlighted;
    highlighted.backgroundColor = 0xFF00FF00;
    MkTextStyle underlined;
    underlined.decoration = MkTextDecoration{.underline = true};
    underlined.color = 0xFF0000FF;
    const MkTextPainter painter(
        *MkInlineSpan::text(QString(), base,
                            {MkInlineSpan::text(QStringLiteral("    "), highlighted),
                             MkInlineSpan::text(QStringLiteral("    "), underlined)}),
        base, Qt::LeftToRight, {}, kUnbounded);
    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter canvas(&image);
        painter.paint(canvas, QPointF(0, 0));
    }
    // The x after the first four spaces, where the highlighted run ends and the underlined one
    // begins.
    const double split = caretX(painter, 4);
    const int baseline = static_cast<int>(painter.lineMetrics().first().baseline);
    // Spaces have no glyphs: green comes only from the background, blue only from the line.
    EXPECT_EQ(image.pixel(static_cast<int>(split / 2), baseline - 4), qRgb(0, 255, 0));
    bool underline = false;
    // Where the underline lands below the baseline depends on font metrics and rounding, so five
    // pixel rows are searched and one hit is enough.
    for (int y = baseline; y < baseline + 5; ++y) {
        underline = underline || image.pixel(static_cast<int>(split * 1.5), y) == qRgb(0, 0, 255);
    }
    EXPECT_TRUE(underline);
}

// Text with placeholders is laid out inside a document, text without them on its own: both
// must place the same characters alike, or a paragraph would shift when an image is added.
TEST_F(TextPainterTest, TextLaysOutAlikeWithAndWithoutPlaceholders)
{
    const MkTextStyle base = mkPinnedTestStyle(16);
    MkTextStyle bold;
    bold.fontWeight = 700;
    MkTextStyle large;
    large.fontSize = 28;
    MkTextStyle mono;
    mono.fontFamily = QStringLiteral("DejaVu Sans Mono");
    mono.letterSpacing = 1;
    // The runs bring together what could make two layout paths differ: a change of weight, size
    // and family, letter spacing, a tab, a hard break and text long enough to wrap at the narrow
    // width.
    const QList<MkInlineSpan::Ptr> runs{
        MkInlineSpan::text(QStringLiteral("Some plain words, ")),
        MkInlineSpan::text(QStringLiteral("bold ones"), bold),
        MkInlineSpan::text(QStringLiteral(" and\ta tab, ")),
        MkInlineSpan::text(QStringLiteral("Big"), large),
        MkInlineSpan::text(QStringLiteral(" then code()"), mono),
        MkInlineSpan::text(QStringLiteral("\nafter a break, wrapping at the width once more."))};
    QList<MkInlineSpan::Ptr> withPlaceholder = runs;
    // The placeholder comes last and adds one character past the shared text, so offsets 0 to the
    // length of the text alone mean the same characters in both painters.
    withPlaceholder.append(MkInlineSpan::placeholder());
    // A placeholder without size at the end changes nothing before it.
    const MkPlaceholderDimensions nothing{QSizeF(0, 0), MkPlaceholderAlignment::bottom};
    // Without a limit the second row comes from the hard break alone. At 150 soft wraps are added,
    // so both kinds of row are compared.
    for (const double width : {kUnbounded, 150.0}) {
        const MkTextPainter alone(*MkInlineSpan::text(QString(), base, runs), base,
                                  Qt::LeftToRight, {}, width);
        const MkTextPainter inDocument(*MkInlineSpan::text(QString(), base, withPlaceholder),
                                       base, Qt::LeftToRight, {nothing}, width);
        ASSERT_EQ(alone.lineMetrics().size(), inDocument.lineMetrics().size());
        // Guards the comparison itself: a text on a single row would agree without showing
        // anything about where later rows are placed.
        EXPECT_GT(alone.lineMetrics().size(), 1);
        for (int row = 0; row < alone.lineMetrics().size(); ++row) {
            EXPECT_NEAR(alone.lineMetrics().at(row).baseline,
                        inDocument.lineMetrics().at(row).baseline, 0.001);
        }
        for (qsizetype offset = 0; offset <= alone.length(); ++offset) {
            // Upstream keeps the caret with the character before the offset, so at the last offset
            // it stands after the shared text and does not ask about the placeholder that one of
            // the painters lacks.
            EXPECT_EQ(alone.caretOffset({offset, MkPositionAffinity::upstream}, QRectF(0, 0, 1, 10)),
                      inDocument.caretOffset({offset, MkPositionAffinity::upstream},
                                             QRectF(0, 0, 1, 10)))
                << offset;
        }
    }
}

// Styles that leave the family or size unset take the application font's, also after it
// changed: formats and base fonts shared between texts must not keep the old one.
TEST_F(TextPainterTest, UnsetFontAttributesFollowTheApplicationFont)
{
    // The application font is shared by the whole process, so it is kept here and put back below,
    // or later tests would run with the 30 pixel font.
    const QFont original = QGuiApplication::font();
    MkTextStyle inheriting;
    inheriting.fontWeight = 700;
    // The caret's x after the text and the height of its row.
    const auto measure = [&inheriting] {
        const MkTextPainter painter(*MkInlineSpan::text(QStringLiteral("wwww")), inheriting,
                                    Qt::LeftToRight, {}, kUnbounded);
        // value(0) gives default metrics when there are no rows, so an empty layout fails the
        // comparisons below and does not index out of range.
        return std::pair(caretX(painter, 4), painter.lineMetrics().value(0).height());
    };
    QFont small(mkPinnedTestFontFamily());
    small.setPixelSize(10);
    QGuiApplication::setFont(small);
    const auto [smallWidth, smallHeight] = measure();
    QFont large = small;
    large.setPixelSize(30);
    QGuiApplication::setFont(large);
    const auto [largeWidth, largeHeight] = measure();
    QGuiApplication::setFont(original);
    // The size goes from 10 to 30 pixels, a factor of three. Asking for 2.5 allows for hinting and
    // rounding at the small size.
    EXPECT_GT(largeWidth, smallWidth * 2.5);
    EXPECT_GT(largeHeight, smallHeight * 2.5);
}

} // namespace

// Counts the text items a painter hands its engine, one per drawn run of a line.
class TextPainterCountingEngine : public QPaintEngine
{
public:
    // QPainter becomes active only if its engine's begin succeeds, so this must return true for
    // anything to be counted.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // Nothing is drawn. The position and the item are ignored, so the count shows what reached the
    // engine and not whether it would be visible.
    void drawTextItem(const QPointF &, const QTextItem &) override { ++textItems; }
    Type type() const override { return QPaintEngine::User; }

    // Adds up over the life of the engine and is not reset by begin, so a separate count needs a
    // new device.
    int textItems = 0;
};

// A paint device without pixels that routes a QPainter to the counting engine. It reports just
// enough metrics for Qt to set up painting and text at an ordinary resolution.
class TextPainterCountingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            // Large enough that the device's own edge does not cut off rows: it leaves 250 pixels
            // for each of the 400 rows drawn below. A missing item is then due to the clip.
            return 100000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt passes this ratio as an integer multiplied by the scale, so returning the scale
            // itself means a device pixel ratio of 1.
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 1;
        }
    }

    // Mutable because paintEngine() is const but must return a pointer through which the engine
    // can be changed. The device owns the engine, so the count can be read after the painter has
    // ended.
    mutable TextPainterCountingEngine engine;
};

TEST_F(TextPainterTest, PaintDrawsOnlyTheLinesInTheClip)
{
    QString text;
    for (int line = 0; line < 400; ++line) {
        // The break goes before each line but the first, so the text does not end in a break and
        // has exactly 400 rows.
        text += (line ? QStringLiteral("\n") : QString()) + QStringLiteral("line ")
            + QString::number(line);
    }
    const MkTextPainter painter(*MkInlineSpan::text(text), mkPinnedTestStyle(18), Qt::LeftToRight,
                                {}, kUnbounded);
    ASSERT_EQ(painter.lineMetrics().size(), 400);
    const double rowHeight = painter.lineMetrics().first().height();

    // Counts the items of one paint. Each call makes its own device, so the count starts at zero,
    // and without a clip the paint is free to draw the whole text.
    const auto textItemsDrawn = [&painter](std::optional<QRectF> clip) {
        TextPainterCountingDevice device;
        QPainter qpainter(&device);
        if (clip) {
            qpainter.setClipRect(*clip);
        }
        painter.paint(qpainter, QPointF(0, 0));
        qpainter.end();
        return device.engine.textItems;
    };
    // A lower bound, not an equality, since a row may be handed over as more than one text item.
    EXPECT_GE(textItemsDrawn(std::nullopt), 400);
    // Three rows' height from the middle meets four rows; Qt also keeps a row that only touches
    // an edge, so a few, never hundreds.
    const int clipped = textItemsDrawn(QRectF(0, rowHeight * 200.5, 500, rowHeight * 3));
    EXPECT_GE(clipped, 3);
    EXPECT_LE(clipped, 6);
}

namespace {

// Words on one line, long enough to be cut into segments.
QString longLineOfWords(int words)
{
    QString text;
    for (int index = 0; index < words; ++index) {
        if (index > 0) {
            text += QLatin1Char(' ');
        }
        // The numbers run from 0 to 96 and then repeat, which varies the word widths a little
        // while the text stays the same from run to run. With no hard breaks, rows come from
        // wrapping alone.
        text += QStringLiteral("word") + QString::number(index % 97);
    }
    return text;
}

TEST_F(TextPainterTest, ALongTextLaysOutOnlyTheSegmentsItShowsOrIsAskedAbout)
{
    const MkTextPainter painter(*MkInlineSpan::text(longLineOfWords(40000)), mkPinnedTestStyle(18),
                                Qt::LeftToRight, {}, 600);
    // The text has to be cut into many segments, or the small counts asserted below would say
    // nothing about laying out on demand.
    ASSERT_GT(painter.segmentCount(), 20);
    EXPECT_EQ(painter.laidOutSegmentCount(), 1) << "the first gives the others their estimate";

    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter qpainter(&image);
        qpainter.setClipRect(QRectF(0, 0, 600, 400));
        painter.paint(qpainter, QPointF(0, 0));
    }
    EXPECT_LE(painter.laidOutSegmentCount(), 2) << "a screen at the top";

    // Most of the height is still an estimate at this point. It is good enough to choose a place
    // in the middle, and the value is kept so that later calls ask about the same band.
    const double middle = painter.height() / 2;
    painter.layOutBetween(middle, middle + 400);
    const qsizetype shown = painter.laidOutSegmentCount();
    EXPECT_LE(shown, 4);
    // Laying out the band must cover the rows inside it, so asking for one of them may not add a
    // segment. The row is kept to be compared after the release.
    const std::optional<MkLineMetrics> row = painter.rowAt(middle + 200);
    ASSERT_TRUE(row);
    EXPECT_EQ(painter.laidOutSegmentCount(), shown) << "the row was laid out already";

    // Released layouts keep their measured heights, and come back with the same rows.
    const double height = painter.height();
    // The band in the middle stays, and what was laid out elsewhere, such as the segments painted
    // at the top, may go. The height must not change, since a scroll position depends on it.
    painter.releaseOutside(middle, middle + 400);
    EXPECT_LT(painter.laidOutSegmentCount(), shown);
    EXPECT_DOUBLE_EQ(painter.height(), height);
    // Asks at the top, outside the band that was kept, so the segment there has to answer again
    // after the release. Its rows must come out at the same height, or the row in the middle would
    // shift.
    const std::optional<MkLineMetrics> first = painter.rowAt(1);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->top(), 0);
    EXPECT_DOUBLE_EQ(painter.height(), height);
    EXPECT_EQ(painter.rowAt(middle + 200), row);

    // The whole text asked for at once is every row, stacked without gaps.
    const QList<MkLineMetrics> &rows = painter.lineMetrics();
    EXPECT_EQ(painter.laidOutSegmentCount(), painter.segmentCount());
    for (int index = 1; index < rows.size(); ++index) {
        // Fatal, so that one wrong segment height stops the loop at the first bad row and does not
        // report each of the many rows that follow it.
        ASSERT_DOUBLE_EQ(rows.at(index).top(), rows.at(index - 1).bottom()) << index;
    }
    EXPECT_DOUBLE_EQ(rows.last().bottom(), painter.height());
}

TEST_F(TextPainterTest, SegmentsCutAtLineBreaksGiveTheRowsOfOneLayout)
{
    QString text;
    for (int line = 0; line < 3000; ++line) {
        text += (line ? QStringLiteral("\n") : QString()) + QStringLiteral("line ")
            + QString::number(line);
    }
    const MkTextStyle style = mkPinnedTestStyle(18);
    // An unbounded width is never cut; every line fits in the bounded one.
    const MkTextPainter whole(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, kUnbounded);
    // The limit is finite, so the text may be cut, but wide enough that no line wraps. The rows
    // must then equal those of the uncut layout, with the cuts made at the line breaks.
    const MkTextPainter cut(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 2000);
    ASSERT_EQ(whole.segmentCount(), 1);
    ASSERT_GT(cut.segmentCount(), 2);
    ASSERT_EQ(cut.lineMetrics().size(), whole.lineMetrics().size());
    for (int row = 0; row < whole.lineMetrics().size(); ++row) {
        ASSERT_NEAR(cut.lineMetrics().at(row).baseline, whole.lineMetrics().at(row).baseline,
                    0.001)
            << row;
    }
    EXPECT_NEAR(cut.height(), whole.height(), 0.001);
    const QRectF caret(0, 0, 1, 10);
    // The starts of segments are where an answer could come from the wrong side of a cut. After a
    // hard break upstream stays on the lower row, so both affinities must agree with the uncut
    // painter.
    for (const qsizetype start : cut.segmentStarts()) {
        for (const MkPositionAffinity affinity :
             {MkPositionAffinity::downstream, MkPositionAffinity::upstream}) {
            const QPointF expected = whole.caretOffset({start, affinity}, caret);
            const QPointF actual = cut.caretOffset({start, affinity}, caret);
            EXPECT_NEAR(actual.x(), expected.x(), 0.001) << start;
            EXPECT_NEAR(actual.y(), expected.y(), 0.001) << start;
        }
        // A point a little inside the row that starts at the cut: 3 to the right of its beginning
        // and 2 below its top, clear of the border to the row above.
        const QPointF inRow(3, whole.caretOffset({start, MkPositionAffinity::downstream}, caret).y() + 2);
        EXPECT_EQ(cut.positionForOffset(inRow), whole.positionForOffset(inRow)) << start;
    }
}

TEST_F(TextPainterTest, CaretBoxesAndHitsHoldAcrossASegmentsEdge)
{
    const QString text = longLineOfWords(6000);
    const MkTextPainter painter(*MkInlineSpan::text(text), mkPinnedTestStyle(18),
                                Qt::LeftToRight, {}, 600);
    ASSERT_GT(painter.segmentCount(), 1);
    // All rows of the first segment, as after the layout that follows a first paint: the
    // answers below then stand on its measured height, not an estimate.
    painter.layOutBetween(0, 1);
    // The first character of the second segment, which is also the end of the first. One offset
    // therefore has a caret on two rows, and the affinity chooses between them.
    const qsizetype edge = painter.segmentStarts().at(1);
    ASSERT_EQ(text.at(edge - 1), QLatin1Char(' ')) << "cut after a space";

    const QRectF caret(0, 0, 1, 10);
    const QPointF after = painter.caretOffset({edge, MkPositionAffinity::downstream}, caret);
    const QPointF before = painter.caretOffset({edge, MkPositionAffinity::upstream}, caret);
    EXPECT_DOUBLE_EQ(after.x(), 0) << "downstream starts the next row";
    EXPECT_GT(before.x(), 0) << "upstream ends the row before the edge";
    EXPECT_LT(before.y(), after.y());

    // One character each side: one box on each row.
    const QList<QRectF> boxes = painter.boxesForRange(edge - 1, edge + 1);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_DOUBLE_EQ(boxes.at(0).top(), before.y());
    EXPECT_DOUBLE_EQ(boxes.at(1).top(), after.y());
    EXPECT_GT(boxes.at(0).width(), 0);
    EXPECT_GT(boxes.at(1).width(), 0);

    // The hits are the reverse of the carets above. A point at the right end of the upper row and
    // one at the left of the lower row give the same offset, told apart by the affinity, so a
    // click puts the caret on the row that was clicked.
    EXPECT_EQ(painter.positionForOffset(QPointF(600, before.y() + 2)),
              (MkTextPosition{edge, MkPositionAffinity::upstream}));
    EXPECT_EQ(painter.positionForOffset(QPointF(0, after.y() + 2)),
              (MkTextPosition{edge, MkPositionAffinity::downstream}));
    const std::optional<MkLineMetrics> upper = painter.rowAt(before.y() + 2);
    const std::optional<MkLineMetrics> lower = painter.rowAt(after.y() + 2);
    ASSERT_TRUE(upper && lower);
    EXPECT_DOUBLE_EQ(upper->bottom(), lower->top()) << "the edge's rows are neighbours";
}

// A new painter breaks its first segment only a little way; a question past those rows breaks
// the rest, and each answer is the one of a painter that broke the segment whole.
TEST_F(TextPainterTest, ANewLongTextBreaksItsFirstRowsAndTheRestWhenAskedPastThem)
{
    const QString text = longLineOfWords(8000);
    const MkTextStyle style = mkPinnedTestStyle(18);
    // Not const, since it is laid out again below. Until then it serves to show the state of a new
    // painter, and afterwards it is the reference for the other painters.
    MkTextPainter whole(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    ASSERT_GT(whole.segmentCount(), 2);
    ASSERT_TRUE(whole.isPartlyLaidOut());
    // The end of the first laid out stretch of characters. It is exclusive: the range up to it
    // counts as laid out, and one character more does not.
    const qsizetype broken = whole.laidOutRuns().first().second;
    EXPECT_GE(broken, MkTextPainter::kFirstRowsCharacters);
    EXPECT_LT(broken, whole.segmentStarts().at(1));
    EXPECT_TRUE(whole.isLaidOut(0, broken));
    EXPECT_FALSE(whole.isLaidOut(0, broken + 1));
    // Broken again from its first row, as at another width and back: the rows to compare with.
    whole.relayout(Qt::LeftToRight, {}, 600);
    ASSERT_FALSE(whole.isPartlyLaidOut());
    const QList<MkLineMetrics> wholeRows = whole.lineMetrics();

    const QRectF caret(0, 0, 1, 10);
    // Row positions are taken from the reference painter. Asking the painter under question for a
    // caret would break its remaining rows first and spoil the check on what the question itself
    // causes.
    const auto rowTop = [&](qsizetype offset) {
        return whole.caretOffset({offset, MkPositionAffinity::downstream}, caret).y();
    };
    // Each kind of question gives its answer as a list of numbers, so carets, boxes, rows and hits
    // can go through the same loop and be compared with ==.
    struct Question
    {
        const char *name;
        std::function<QList<double>(const MkTextPainter &, qsizetype)> answer;
    };
    const QList<Question> questions{
        {"caret",
         [&](const MkTextPainter &painter, qsizetype offset) {
             const QPointF point = painter.caretOffset({offset, MkPositionAffinity::downstream}, caret);
             return QList<double>{point.x(), point.y()};
         }},
        {"boxes",
         [&](const MkTextPainter &painter, qsizetype offset) {
             QList<double> values;
             for (const QRectF &box : painter.boxesForRange(offset, offset + 7)) {
                 values << box.left() << box.top() << box.width() << box.height();
             }
             return values;
         }},
        {"row",
         [&](const MkTextPainter &painter, qsizetype offset) {
             const std::optional<MkLineMetrics> row = painter.rowAt(rowTop(offset) + 2);
             // A missing row becomes an empty list, which differs from the three numbers of a row
             // that was found.
             return row ? QList<double>{row->top(), row->baseline, row->width} : QList<double>{};
         }},
        {"hit",
         [&](const MkTextPainter &painter, qsizetype offset) {
             const MkTextPosition hit = painter.positionForOffset(QPointF(40, rowTop(offset) + 2));
             return QList<double>{double(hit.offset), double(hit.affinity)};
         }},
    };
    // Half way into the rows already broken, and 40 characters before the end of the first
    // segment. The second offset is still in that segment but past its broken rows, so it takes
    // the remaining break and not another segment.
    const qsizetype inside = broken / 2;
    const qsizetype beyond = whole.segmentStarts().at(1) - 40;
    for (const Question &question : questions) {
        // A new painter for each question, since the question beyond the first rows completes the
        // segment and would leave the next question nothing to trigger.
        const MkTextPainter fresh(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
        EXPECT_EQ(question.answer(fresh, inside), question.answer(whole, inside)) << question.name;
        EXPECT_TRUE(fresh.isPartlyLaidOut()) << question.name << ": answered from the rows broken";
        // The order matters: the question inside comes first and must leave the segment in part,
        // and this one must then complete it.
        EXPECT_EQ(question.answer(fresh, beyond), question.answer(whole, beyond)) << question.name;
        EXPECT_FALSE(fresh.isPartlyLaidOut()) << question.name;
        // The rows went on from the last broken one as a whole break gives them.
        const QList<MkLineMetrics> &rows = fresh.lineMetrics();
        ASSERT_EQ(rows.size(), wholeRows.size()) << question.name;
        for (qsizetype row = 0; row < rows.size(); ++row) {
            ASSERT_DOUBLE_EQ(rows.at(row).baseline, wholeRows.at(row).baseline) << row;
            ASSERT_DOUBLE_EQ(rows.at(row).width, wholeRows.at(row).width) << row;
        }
    }

    // A paint breaks the rest unless asked to keep the first rows as they are.
    const MkTextPainter painted(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter qpainter(&image);
        qpainter.setClipRect(QRectF(0, 0, 600, 400));
        // The first paint must leave the segment as it is. The second one, with the default,
        // finishes it, so the same painter shows both modes as long as they run in this order.
        painted.paint(qpainter, QPointF(0, 0), MkTextPainter::PartRows::keep);
        EXPECT_TRUE(painted.isPartlyLaidOut());
        painted.paint(qpainter, QPointF(0, 0));
    }
    EXPECT_FALSE(painted.isPartlyLaidOut());

    // Let go while in part, the segment is broken whole when asked again.
    const MkTextPainter released(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    // Only the last ten pixels are kept, so the partly broken first segment is dropped. Being
    // released is a different state from being partly laid out, and the painter must no longer
    // report the latter.
    released.releaseOutside(released.height() - 10, released.height());
    EXPECT_FALSE(released.isPartlyLaidOut());
    EXPECT_EQ(questions.first().answer(released, inside), questions.first().answer(whole, inside));
}

TEST_F(TextPainterTest, AnEditKeepsTheMeasuredSegmentsBeforeAndAfterItInPlace)
{
    const QString text = longLineOfWords(20000);
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextPainter before(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    const QList<qsizetype> starts = before.segmentStarts();
    ASSERT_GT(starts.size(), 10);
    // Called for its effect: it measures each segment, so that there is something to take over and
    // the height below is exact.
    before.lineMetrics();
    const double height = before.height();

    // One letter typed in the middle segment: the cuts before it stay, those after it move by
    // one.
    const qsizetype middle = starts.size() / 2;
    // Ten characters into the segment, clear of its edge, so that the change falls inside the
    // segment and its cuts can stay where they are.
    const qsizetype at = starts.at(middle) + 10;
    const QString edited = text.left(at) + QLatin1Char('q') + text.mid(at);
    MkTextPainter after(*MkInlineSpan::text(edited), style, Qt::LeftToRight, {}, 600);
    // Adoption pairs segments that hold the same text. If the letter had changed the number of
    // cuts, the counts and offsets below would not line up.
    ASSERT_EQ(after.segmentCount(), before.segmentCount());
    after.adoptUnchangedSegments(before);
    EXPECT_GE(after.laidOutSegmentCount(), after.segmentCount() - 1) << "all but the edited one";

    const QRectF caret(0, 0, 1, 10);
    const qsizetype early = starts.at(middle - 1) + 5;
    const QPointF earlyBefore = before.caretOffset({early, MkPositionAffinity::downstream}, caret);
    const QPointF earlyAfter = after.caretOffset({early, MkPositionAffinity::downstream}, caret);
    EXPECT_DOUBLE_EQ(earlyAfter.y(), earlyBefore.y()) << "a row before the edit stays";

    // The edited segment is laid out again; what follows it moves by its change only.
    const QList<MkLineMetrics> &edits = after.lineMetrics();
    const double change = after.height() - height;
    const qsizetype late = starts.at(middle + 2) + 5;
    const QPointF lateBefore = before.caretOffset({late, MkPositionAffinity::downstream}, caret);
    // The same character as before the edit: one letter was inserted ahead of it, so its offset is
    // one higher. Its x stays, and its y moves by the change in height alone.
    const QPointF lateAfter =
        after.caretOffset({late + 1, MkPositionAffinity::downstream}, caret);
    EXPECT_DOUBLE_EQ(lateAfter.y(), lateBefore.y() + change);
    EXPECT_DOUBLE_EQ(lateAfter.x(), lateBefore.x());
    EXPECT_LE(std::abs(change), edits.first().height()) << "one letter adds at most a row";
}

TEST_F(TextPainterTest, APainterMadeFromAnEarlierTextShapesOnlyWhatChanged)
{
    // A long line read on at its end: everything before the old end is the same.
    const QString text = longLineOfWords(20000);
    const QString longer = text + QStringLiteral(" more words at the end");
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextPainter before(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    ASSERT_GT(before.segmentCount(), 10);
    before.lineMetrics();

    // The counter belongs to the class and keeps running over the painters of the process, so it
    // is compared with a value taken just before the step. Building the fresh painter must wait
    // until after the check.
    const qint64 passes = MkTextPainter::lineBreakPassCount();
    // Given the earlier painter, the constructor takes over segments whose text has not changed.
    // The first is among them, so even the usual break of the first rows is not needed.
    const MkTextPainter after(*MkInlineSpan::text(longer), style, Qt::LeftToRight, {}, 600,
                              longer, &before);
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), passes)
        << "the first segment is taken over, not broken into rows again";
    EXPECT_GE(after.laidOutSegmentCount(), after.segmentCount() - 1) << "all but the last";
    const MkTextPainter fresh(*MkInlineSpan::text(longer), style, Qt::LeftToRight, {}, 600);
    // Every row measured in both.
    EXPECT_EQ(after.lineMetrics().size(), fresh.lineMetrics().size());
    EXPECT_DOUBLE_EQ(after.height(), fresh.height());
    const QRectF caret(0, 0, 1, 10);
    // Near the start, in the middle, and just before the end of the old text, where the kept
    // segments meet the new one.
    for (const qsizetype offset : {qsizetype(5), text.size() / 2, text.size() - 3}) {
        EXPECT_EQ(after.caretOffset({offset, MkPositionAffinity::downstream}, caret),
                  fresh.caretOffset({offset, MkPositionAffinity::downstream}, caret))
            << offset;
    }
}

// A long line of plain words with a bold run every `every` words, as spans under one root.
QList<MkInlineSpan::Ptr> wordSpans(int from, int to, int every)
{
    MkTextStyle bold;
    bold.fontWeight = 700;
    QList<MkInlineSpan::Ptr> spans;
    for (int index = from; index < to; ++index) {
        const QString word = QStringLiteral("word") + QString::number(index % 97) + QLatin1Char(' ');
        // Word numbers that are multiples of the step are bold, the others carry no style. Since
        // the index is not restarted, the spans from 3000 on continue those before them, and each
        // word brings its own space for the join.
        spans.append(index % every == 0 ? MkInlineSpan::text(word, bold) : MkInlineSpan::text(word));
    }
    return spans;
}

TEST_F(TextPainterTest, AppendingKeepsTheSegmentsBeforeTheLastCutAndBreaksOnlyWhatIsAsked)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    const QList<MkInlineSpan::Ptr> early = wordSpans(0, 3000, 7);
    const QList<MkInlineSpan::Ptr> added = wordSpans(3000, 6000, 5);
    const MkInlineSpan::Ptr shortSpan = MkInlineSpan::text(QString(), style, early);
    // The longer span holds the whole text and not just the addition. Its first children are the
    // very spans of the shorter one, so its beginning matches in text and style.
    const MkInlineSpan::Ptr longSpan = MkInlineSpan::text(QString(), style, early + added);
    const QString longText = longSpan->plainText();

    MkTextPainter painter(*shortSpan, style, Qt::LeftToRight, {}, 600);
    const qsizetype before = painter.segmentCount();
    ASSERT_GT(before, 3);
    // Lays out the whole of the short text, so that what the append keeps or drops can be counted.
    painter.lineMetrics();
    const QList<qsizetype> startsBefore = painter.segmentStarts();
    const QRectF caret(0, 0, 1, 10);
    const QPointF earlyCaret = painter.caretOffset({100, MkPositionAffinity::downstream}, caret);
    // Built before the counter is read, as its first rows take a line break pass too.
    const MkTextPainter fresh(*longSpan, style, Qt::LeftToRight, {}, 600);

    const qint64 passes = MkTextPainter::lineBreakPassCount();
    // The old last segment ended where the text ended, not at a cut, so the longer text may carry
    // it further. It is let go and the ones before it stay.
    ASSERT_TRUE(painter.appendText(*longSpan, style, Qt::LeftToRight, {}, 600, longText));
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), passes) << "nothing is broken into rows yet";
    EXPECT_EQ(painter.length(), longText.size());
    EXPECT_EQ(painter.laidOutSegmentCount(), before - 1) << "all but the old last one kept";
    EXPECT_EQ(painter.segmentStarts().first(before - 1), startsBefore.first(before - 1));
    EXPECT_EQ(painter.caretOffset({100, MkPositionAffinity::downstream}, caret), earlyCaret);
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), passes) << "a kept segment answers as it is";

    // Laid out in full, it answers as a painter built from the longer text, styles included.
    ASSERT_EQ(painter.segmentStarts(), fresh.segmentStarts());
    const QList<MkLineMetrics> rows = painter.lineMetrics();
    // The passes must match the segments that were not kept. With 5 segments before and 10 after,
    // 4 would be kept and 6 broken. The rows are copied before this check, which is what causes
    // the passes.
    EXPECT_EQ(MkTextPainter::lineBreakPassCount() - passes,
              painter.segmentCount() - (before - 1))
        << "only the new segments are broken into rows";
    ASSERT_EQ(rows.size(), fresh.lineMetrics().size());
    for (qsizetype row = 0; row < rows.size(); ++row) {
        EXPECT_DOUBLE_EQ(rows.at(row).baseline, fresh.lineMetrics().at(row).baseline) << row;
        EXPECT_DOUBLE_EQ(rows.at(row).width, fresh.lineMetrics().at(row).width) << row;
    }
    EXPECT_DOUBLE_EQ(painter.height(), fresh.height());
    // The second and third offsets stand on either side of the join between the old and the added
    // text, in the part that was cut anew.
    for (const qsizetype offset : {qsizetype(100), shortSpan->length() - 2, shortSpan->length() + 1,
                                   longText.size() / 2, longText.size() - 3}) {
        EXPECT_EQ(painter.caretOffset({offset, MkPositionAffinity::downstream}, caret),
                  fresh.caretOffset({offset, MkPositionAffinity::downstream}, caret))
            << offset;
    }
}

TEST_F(TextPainterTest, AppendingRefusesWhatItCannotExtendAndChangesNothing)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    const QString text = longLineOfWords(4000);
    const QString longer = text + QStringLiteral(" and some more words");
    QString changed = longer;
    // Turns the second word, word1, into wordX. The text is as long as the valid one and differs
    // only near its start, so a check of the length or of the end would not notice.
    changed[10] = QLatin1Char('X');
    MkTextStyle larger = style;
    larger.fontSize = 24;
    // Each case departs from an append that would be accepted in one respect, so a refusal can be
    // put down to that respect.
    struct Case
    {
        const char *name;
        QString text;
        MkTextStyle style;
        double width;
        Qt::LayoutDirection direction;
        bool placeholder;
    };
    const Case cases[] = {
        {"not a prefix", changed, style, 600, Qt::LeftToRight, false},
        {"not longer", text, style, 600, Qt::LeftToRight, false},
        {"another width", longer, style, 500, Qt::LeftToRight, false},
        {"unbounded", longer, style, kUnbounded, Qt::LeftToRight, false},
        {"another direction", longer, style, 600, Qt::RightToLeft, false},
        {"another style", longer, larger, 600, Qt::LeftToRight, false},
        {"a placeholder", longer, style, 600, Qt::LeftToRight, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Made anew for each case, so that a case which did change the painter would not carry
        // over into the next.
        MkTextPainter painter(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
        const QList<qsizetype> starts = painter.segmentStarts();
        const double height = painter.height();
        const MkInlineSpan::Ptr span = test.placeholder
            ? MkInlineSpan::text(QString(), style,
                                 {MkInlineSpan::text(test.text), MkInlineSpan::placeholder()})
            : MkInlineSpan::text(test.text);
        EXPECT_FALSE(painter.appendText(*span, test.style, test.direction, {}, test.width,
                                        span->plainText()));
        // A refused append must leave the text, the cuts and the height as they were, so that a
        // caller can go on using the painter or replace it.
        EXPECT_EQ(painter.text(), text);
        EXPECT_EQ(painter.segmentStarts(), starts);
        EXPECT_DOUBLE_EQ(painter.height(), height);
    }
}

// The same characters and styles as `children`, in style runs.
MkInlineSpan::Ptr styleRunsOf(const QList<MkInlineSpan::Ptr> &children, const MkTextStyle &style)
{
    auto runs = std::make_shared<MkInlineSpan::StyleRuns>();
    QString text;
    for (const MkInlineSpan::Ptr &child : children) {
        text += child->ownText();
        // The run lengths have to add up to the length of the text. A child's length counts its
        // whole subtree but ownText does not, so the children passed here are spans without
        // children of their own.
        runs->append(child->length(), child->sharedStyle());
    }
    return MkInlineSpan::styleRuns(text, std::make_shared<const MkTextStyle>(style),
                                   std::move(runs));
}

// The format each character of start..end is laid out in.
QList<QTextCharFormat> formatPerCharacter(const MkTextPainter &painter, qsizetype start,
                                          qsizetype end)
{
    // Characters that no range covers keep a default format. Comparing character by character
    // makes the result independent of how the ranges are split, which may differ between spans and
    // merged runs.
    QList<QTextCharFormat> formats(end - start);
    for (const QTextLayout::FormatRange &range : painter.formatsBetween(start, end)) {
        // Range positions count from the start that was asked for and not from the start of the
        // text, so they index this list directly.
        for (int at = range.start; at < range.start + range.length; ++at) {
            formats[at] = range.format;
        }
    }
    return formats;
}

void expectSameFormatsInEverySegment(const MkTextPainter &painter, const MkTextPainter &expected)
{
    const QList<qsizetype> starts = painter.segmentStarts();
    // The segments have to agree first, since formats are compared over the same ranges. A fatal
    // failure here leaves this helper but not the test that called it.
    ASSERT_EQ(starts, expected.segmentStarts());
    ASSERT_EQ(painter.text(), expected.text());
    for (qsizetype index = 0; index < starts.size(); ++index) {
        // A segment ends where the next one starts, and the last one ends with the text.
        const qsizetype end = index + 1 < starts.size() ? starts.at(index + 1) : painter.length();
        EXPECT_EQ(formatPerCharacter(painter, starts.at(index), end),
                  formatPerCharacter(expected, starts.at(index), end))
            << "segment " << index;
    }
}

TEST_F(TextPainterTest, StyleRunsLayOutEverySegmentInTheStylesOfTheSameSpans)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextStyle code;
    code.fontFamily = QStringLiteral("DejaVu Sans Mono");
    code.backgroundColor = 0xFFEEEEEE;
    QList<MkInlineSpan::Ptr> children = wordSpans(0, 6000, 5);
    // Runs of another style next to each other, and one of a colour only.
    for (int index = 0; index < 200; ++index) {
        children.insert(index * 25, MkInlineSpan::text(QStringLiteral("f(x) "), code));
        children.insert(index * 25, MkInlineSpan::text(QStringLiteral("g(y) "), code));
    }
    MkTextStyle link;
    link.color = 0xFF2040C0;
    link.decoration = MkTextDecoration{.underline = true};
    children.append(MkInlineSpan::text(QStringLiteral("the end"), link));
    const MkTextPainter tree(*MkInlineSpan::text(QString(), style, children), style,
                             Qt::LeftToRight, {}, 600);
    const MkInlineSpan::Ptr runsSpan = styleRunsOf(children, style);
    // In each group of five words one is bold and four are unstyled neighbours, which become one
    // run, as do the paired code spans.
    EXPECT_LT(runsSpan->styleRuns()->runs.size(), std::size_t(children.size()))
        << "runs of one style merge";
    // The three are bold, code and the link. Unstyled words take no entry, and the many bold spans
    // share one although each round of words repeats the style.
    EXPECT_EQ(runsSpan->styleRuns()->styles.size(), 3u) << "equal styles share one entry";
    const MkTextPainter runs(*runsSpan, style, Qt::LeftToRight, {}, 600);
    ASSERT_GT(runs.segmentCount(), 10);
    expectSameFormatsInEverySegment(runs, tree);

    // Laid out, the two answer alike.
    ASSERT_EQ(runs.lineMetrics().size(), tree.lineMetrics().size());
    EXPECT_DOUBLE_EQ(runs.height(), tree.height());
    const QRectF caret(0, 0, 1, 10);
    for (const qsizetype offset : {qsizetype(3), runs.length() / 3, runs.length() - 2}) {
        EXPECT_EQ(runs.caretOffset({offset, MkPositionAffinity::downstream}, caret),
                  tree.caretOffset({offset, MkPositionAffinity::downstream}, caret))
            << offset;
    }
}

TEST_F(TextPainterTest, AppendingStyleRunsExtendsTheRunsAndRefusesOtherRuns)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    const QList<MkInlineSpan::Ptr> early = wordSpans(0, 3000, 7);
    const QList<MkInlineSpan::Ptr> added = wordSpans(3000, 6000, 5);
    const MkInlineSpan::Ptr shortSpan = styleRunsOf(early, style);
    const MkInlineSpan::Ptr longSpan = styleRunsOf(early + added, style);

    MkTextPainter painter(*shortSpan, style, Qt::LeftToRight, {}, 600);
    const qsizetype before = painter.segmentCount();
    painter.lineMetrics();
    ASSERT_TRUE(painter.appendText(*longSpan, style, Qt::LeftToRight, {}, 600,
                                   longSpan->plainText()));
    // Appending runs must keep as much as appending spans does: the segments before the old last
    // one.
    EXPECT_EQ(painter.laidOutSegmentCount(), before - 1);
    const MkTextPainter fresh(*longSpan, style, Qt::LeftToRight, {}, 600);
    expectSameFormatsInEverySegment(painter, fresh);
    const MkTextPainter tree(*MkInlineSpan::text(QString(), style, early + added), style,
                             Qt::LeftToRight, {}, 600);
    // Compared with the plain spans as well, since two painters made from runs could agree with
    // each other and still both differ from the styles intended.
    expectSameFormatsInEverySegment(painter, tree);

    // Runs whose start is not the old runs, and spans instead of runs, make a new painter.
    MkTextStyle italic;
    italic.italic = true;
    QList<MkInlineSpan::Ptr> restyled = early + added;
    // Word 2999 is not a multiple of 7 and so was unstyled. Making it italic leaves the text
    // unchanged and alters only the last run before the join, so comparing the text alone would
    // accept the append.
    restyled[early.size() - 1] = MkInlineSpan::text(early.last()->ownText(), italic);
    const struct
    {
        const char *name;
        MkInlineSpan::Ptr span;
    } refused[] = {
        {"last run restyled", styleRunsOf(restyled, style)},
        {"spans", MkInlineSpan::text(QString(), style, early + added)},
    };
    for (const auto &test : refused) {
        SCOPED_TRACE(test.name);
        MkTextPainter again(*shortSpan, style, Qt::LeftToRight, {}, 600);
        const QList<qsizetype> starts = again.segmentStarts();
        EXPECT_FALSE(again.appendText(*test.span, style, Qt::LeftToRight, {}, 600,
                                      test.span->plainText()));
        EXPECT_EQ(again.text(), shortSpan->plainText());
        EXPECT_EQ(again.segmentStarts(), starts);
    }
}

TEST_F(TextPainterTest, ReleasedSegmentsGiveBackAllTheyHeld)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    const MkInlineSpan::Ptr span = MkInlineSpan::text(QString(), style, wordSpans(0, 12000, 5));
    {
        // Font and format caches are filled once, before anything is counted.
        const MkTextPainter warm(*span, style, Qt::LeftToRight, {}, 600);
        warm.lineMetrics();
    }
    // The probe counts the heap of the whole process, so a painter's share is the difference
    // around its construction.
    const qint64 start = MkMemoryProbe::heapInUseBytes();
    const MkTextPainter fresh(*span, style, Qt::LeftToRight, {}, 600);
    const qint64 freshBytes = MkMemoryProbe::heapInUseBytes() - start;
    ASSERT_EQ(fresh.laidOutSegmentCount(), 1);

    // Taken while the fresh painter is still alive, so its memory lies within this starting value
    // and does not enter the second difference.
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    const MkTextPainter painter(*span, style, Qt::LeftToRight, {}, 600);
    // Heights measured on the way replace estimates and move the end of the text, so the height is
    // read again in each round until a call reports nothing more to do.
    while (painter.layOutBetween(0, painter.height())) {
    }
    ASSERT_EQ(painter.laidOutSegmentCount(), painter.segmentCount());
    ASSERT_GT(painter.segmentCount(), 10);
    // A band of one pixel at the top keeps the first segment, which leaves as many segments laid
    // out as in the fresh painter and makes the two amounts comparable.
    painter.releaseOutside(0, 1);
    ASSERT_EQ(painter.laidOutSegmentCount(), 1);
    // Only the measured heights stay: no rows, row ranges or layouts of the released segments.
    // One segment's layout here is about 200 KB; the heap of the process varies by some 20 KB
    // from run to run under load, so the slack sits between the two.
    EXPECT_LE(MkMemoryProbe::heapInUseBytes() - before, freshBytes + 64 * 1024);
}

TEST_F(TextPainterTest, ATrailingEstimateAddsRoomBelowTheRowsOnly)
{
    const QString text = longLineOfWords(3000);
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextPainter painter(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    // A copy, so the count of rows from before the estimate survives the changes made to the
    // painter below.
    const QList<MkLineMetrics> rows = painter.lineMetrics();
    const double height = painter.height();
    ASSERT_GT(rows.size(), 3);

    // The argument counts characters still to come, not pixels. The painter turns it into a height
    // from the rows it has.
    painter.setTrailingEstimate(text.size());
    // As many characters again take about as much room again.
    EXPECT_NEAR(painter.height(), 2 * height, 0.1 * height);
    EXPECT_DOUBLE_EQ(painter.height(), height + painter.trailingEstimateHeight());
    EXPECT_EQ(painter.lineMetrics().size(), rows.size()) << "no row stands in the room";
    // One point lies in the middle of the added room and the other one pixel below the last row.
    // Neither has a row under it, so both must answer alike.
    EXPECT_EQ(painter.positionForOffset(QPointF(10, height + 0.5 * painter.trailingEstimateHeight())),
              painter.positionForOffset(QPointF(10, height + 1)))
        << "a point in the room answers as one just below the rows";

    const double room = painter.trailingEstimateHeight();
    painter.relayout(Qt::LeftToRight, {}, 300);
    const QList<MkLineMetrics> &narrow = painter.lineMetrics();
    EXPECT_NEAR(painter.height(), narrow.last().bottom() + painter.trailingEstimateHeight(), 0.01)
        << "a width change keeps the room, estimated from the new rows";
    // At half the width the same characters need about twice the rows, so the room should roughly
    // double. The factor 1.5 allows for words that wrap unevenly.
    EXPECT_GT(painter.trailingEstimateHeight(), 1.5 * room);

    painter.setTrailingEstimate(0);
    EXPECT_DOUBLE_EQ(painter.trailingEstimateHeight(), 0);
    EXPECT_NEAR(painter.height(), narrow.last().bottom(), 0.01);
}

// What a caller of a painter can see: rows, boxes, carets and hits.
void expectSamePainterAnswers(const MkTextPainter &painter, const MkTextPainter &fresh, const char *name)
{
    // Names the case in each failure below, since this helper runs for many pairs of painters.
    SCOPED_TRACE(name);
    EXPECT_DOUBLE_EQ(painter.width(), fresh.width());
    // Asked before the row metrics, which lay out whatever is still missing. The heights must
    // therefore agree in the state the painter arrives in.
    EXPECT_DOUBLE_EQ(painter.height(), fresh.height());
    EXPECT_EQ(painter.hasWrappedRows(), fresh.hasWrappedRows());
    ASSERT_EQ(painter.lineMetrics().size(), fresh.lineMetrics().size());
    for (qsizetype row = 0; row < fresh.lineMetrics().size(); ++row) {
        EXPECT_DOUBLE_EQ(painter.lineMetrics().at(row).baseline, fresh.lineMetrics().at(row).baseline);
        EXPECT_DOUBLE_EQ(painter.lineMetrics().at(row).width, fresh.lineMetrics().at(row).width);
        EXPECT_DOUBLE_EQ(painter.lineMetrics().at(row).left, fresh.lineMetrics().at(row).left);
    }
    EXPECT_EQ(painter.boxesForRange(0, painter.length()), fresh.boxesForRange(0, fresh.length()));
    // Runs up to and including the length, since the caret after the last character is a valid
    // place too.
    for (qsizetype offset = 0; offset <= fresh.length(); ++offset)
        EXPECT_EQ(painter.caretOffset({offset, MkPositionAffinity::downstream}, QRectF(0, 0, 1, 10)),
                  fresh.caretOffset({offset, MkPositionAffinity::downstream}, QRectF(0, 0, 1, 10)));
    for (const MkLineMetrics &row : fresh.lineMetrics()) {
        // Left of the row, inside it, and past the painter's right edge, so that clamping at both
        // ends is compared as well as ordinary hits.
        for (const double x : {-5.0, 20.0, fresh.width() + 40})
            EXPECT_EQ(painter.positionForOffset({x, row.baseline}),
                      fresh.positionForOffset({x, row.baseline}));
    }
}

TEST_F(TextPainterTest, RowsThatNoWidthBrokeKeepTheirShapingAtAWidthTheyFit)
{
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextStyle italic;
    italic.italic = true;
    const MkInlineSpan::Ptr span = MkInlineSpan::text(
        QString(), style,
        {MkInlineSpan::text(QStringLiteral("short row\nmuch ")),
         MkInlineSpan::text(QStringLiteral("longer row of words"), italic)});
    // The width of the widest row without wrapping. The cases are set relative to it, so they do
    // not depend on the exact metrics of the font.
    const double natural = MkTextPainter(*span, style, Qt::LeftToRight, {}, kUnbounded).width();
    // Kept: unless the rows at the first width were wrapped.
    struct Case
    {
        const char *name;
        double from;
        double to;
        bool kept;
    };
    // Half a pixel over the natural width does not count as fitting and breaks the rows again,
    // while 40 pixels are ample. Rows that a width has wrapped cannot be kept at a wider one,
    // since their breaks came from the old width.
    const Case cases[] = {
        {"unbounded to room to spare", kUnbounded, natural + 40, true},
        {"unbounded to too narrow", kUnbounded, natural - 30, false},
        {"unbounded to no room to spare", kUnbounded, natural + 0.5, false},
        {"fitting to wider", natural + 40, natural + 100, true},
        {"fitting to narrower with room", natural + 100, natural + 40, true},
        {"barely fitting to wider", natural + 1, natural + 2, true},
        {"fitting to unbounded", natural + 40, kUnbounded, true},
        {"wrapped to wide", natural - 30, natural + 40, false},
        {"wrapped to unbounded", natural - 30, kUnbounded, false},
    };
    for (const Case &test : cases) {
        MkTextPainter painter(*span, style, Qt::LeftToRight, {}, test.from);
        const bool wrapped = painter.hasWrappedRows();
        // The case that starts one pixel above the natural width falls between the two branches.
        // Whether it wraps is left open there, and the expected number of passes follows from what
        // the painter reports.
        if (test.from < natural) {
            EXPECT_TRUE(wrapped) << test.name;
        } else if (test.from >= natural + 40) {
            EXPECT_FALSE(wrapped) << test.name;
        }
        const qint64 passes = MkTextPainter::lineBreakPassCount();
        painter.relayout(Qt::LeftToRight, {}, test.to);
        // Kept rows cost no pass, and the others cost one, as this short text is a single segment.
        // For example, going from natural - 30 to natural + 40 starts wrapped and must take a
        // pass.
        EXPECT_EQ(MkTextPainter::lineBreakPassCount() - passes, test.kept && !wrapped ? 0 : 1)
            << test.name;
        expectSamePainterAnswers(painter, MkTextPainter(*span, style, Qt::LeftToRight, {}, test.to),
                          test.name);
    }
    // Right to left, each row is placed from the width, so it is laid out again.
    MkTextPainter rightToLeft(*span, style, Qt::RightToLeft, {}, kUnbounded);
    // Taken after the unbounded layout, so the one pass expected is that of the relayout, although
    // the rows would fit at the new width.
    const qint64 passes = MkTextPainter::lineBreakPassCount();
    rightToLeft.relayout(Qt::RightToLeft, {}, natural + 40);
    EXPECT_EQ(MkTextPainter::lineBreakPassCount() - passes, 1);
    expectSamePainterAnswers(rightToLeft, MkTextPainter(*span, style, Qt::RightToLeft, {}, natural + 40),
                      "right to left");
}

} // namespace

namespace {

// Lines of code, long ones in the first part and short ones after, so that rows measured at the
// start say little about the height of the rest.
QString codeLinesOfTwoLengths(int lines)
{
    QString text;
    for (int line = 0; line < lines; ++line) {
        text += line < lines / 8
            ? QStringLiteral("int value_%1 = compute(first, second, third);\n").arg(line)
            : QStringLiteral("x%1;\n").arg(line % 10);
    }
    return text;
}

// The same text with every other word coloured, in style runs: the text after its highlighting.
MkInlineSpan::Ptr everyOtherWordColoured(const QString &text, const MkTextStyle &style)
{
    MkTextStyle coloured;
    coloured.color = MkArgb(0xFFD73A49);
    const MkInlineSpan::StylePtr colour = std::make_shared<const MkTextStyle>(coloured);
    auto runs = std::make_shared<MkInlineSpan::StyleRuns>();
    qsizetype start = 0;
    bool odd = false;
    // Goes one step past the last character to close the final run. The end is tested first, so
    // the text is not read out of range there.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text.at(at) == QLatin1Char(' ') || text.at(at) == QLatin1Char('\n')) {
            // A run includes the separator after its word, except at the end where there is none.
            // For "a b" the runs are 0 + 2 and 2 + 1 long, 3 in total. A text that ends in a
            // separator closes with a run of length 0.
            runs->append(at + 1 - start - (at == text.size() ? 1 : 0), odd ? colour : nullptr);
            start = at + 1;
            odd = !odd;
        }
    }
    return MkInlineSpan::styleRuns(text, std::make_shared<const MkTextStyle>(style),
                                   std::move(runs));
}

} // namespace

// Highlighting arriving for a long block scrolled to its middle: the new painter starts from the
// heights the plain one measured, so the shown rows stay where they were; the band is broken
// only as far as it reaches, and once finished every answer is that of laying the text out whole.
TEST_F(TextPainterTest, ARestyledLongTextKeepsItsRowsInPlaceAndBreaksOnlyTheShownBand)
{
    const QString text = codeLinesOfTwoLengths(6000);
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextPainter plain(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    ASSERT_GT(plain.segmentCount(), 4);
    // Measures the plain text in full, so the heights handed on are real ones and not estimates
    // from the long lines at the top.
    plain.lineMetrics();
    const double plainHeight = plain.height();
    const MkInlineSpan::Ptr highlighted = everyOtherWordColoured(text, style);
    ASSERT_EQ(highlighted->plainText(), text);

    const qint64 passes = MkTextPainter::lineBreakPassCount();
    // The text is the same and only the styles differ, which makes this a restyle: measured
    // heights are taken over, but the rows themselves have to be broken again with the new
    // formats.
    MkTextPainter restyled(*highlighted, style, Qt::LeftToRight, {}, 600, text, &plain);
    EXPECT_TRUE(restyled.isRestyle());
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), passes + 1) << "only the first rows";
    EXPECT_TRUE(restyled.isPartlyLaidOut());
    EXPECT_DOUBLE_EQ(restyled.height(), plainHeight);

    // The reference is built without an earlier painter and laid out in full, so nothing in it
    // comes from the heights that were handed on.
    MkTextPainter whole(*highlighted, style, Qt::LeftToRight, {}, 600, text);
    whole.lineMetrics();
    ASSERT_DOUBLE_EQ(whole.height(), plainHeight) << "colours change no row";
    // A band that starts inside one segment and ends inside another.
    const double top = plainHeight * 0.55;
    const double bottom = top + 1600;
    // Breaks rows down to the bottom of the band and stops there, which leaves the last segment it
    // touches in part.
    restyled.layOutBetween(top, bottom, MkTextPainter::PartRows::reach);
    EXPECT_TRUE(restyled.isPartlyLaidOut()) << "the band's last segment waits";
    EXPECT_DOUBLE_EQ(restyled.height(), plainHeight);
    // The step of 23 does not follow the row height, so the sampled points fall at varying places
    // within the rows.
    for (double y = top; y < bottom; y += 23) {
        SCOPED_TRACE(y);
        const std::optional<MkLineMetrics> row = restyled.rowAt(y);
        const std::optional<MkLineMetrics> expected = whole.rowAt(y);
        ASSERT_TRUE(row && expected);
        EXPECT_DOUBLE_EQ(row->baseline, expected->baseline);
        EXPECT_DOUBLE_EQ(row->width, expected->width);
        for (const double x : {-4.0, 25.0, 300.0, 640.0}) {
            EXPECT_EQ(restyled.positionForOffset({x, y}), whole.positionForOffset({x, y})) << x;
        }
    }
    const qsizetype bandStart = whole.positionForOffset({0, top}).offset;
    const qsizetype bandEnd = whole.positionForOffset({0, bottom}).offset;
    const QList<qsizetype> starts = restyled.segmentStarts();
    // Finds the first start beyond the band's last character, which is the end of the segment
    // holding it. With starts 0, 100 and 200 and a band ending at 100, this gives 200, as
    // character 100 belongs to the second segment.
    const qsizetype next = std::upper_bound(starts.cbegin(), starts.cend(), bandEnd) - starts.cbegin();
    const qsizetype lastSegmentEnd = next < starts.size() ? starts.at(next) : restyled.length();
    EXPECT_FALSE(restyled.isLaidOut(bandStart, lastSegmentEnd - 1));
    // The same band with the default mode, which completes the segments it touches.
    restyled.layOutBetween(top, bottom);
    EXPECT_TRUE(restyled.isLaidOut(bandStart, lastSegmentEnd - 1)) << "the band's segments whole";
    expectSamePainterAnswers(restyled, whole, "restyled and finished");
}

// An edit is no restyle: what it changed is laid out whole, as before.
TEST_F(TextPainterTest, AnEditedLongTextIsNoRestyle)
{
    const QString text = codeLinesOfTwoLengths(6000);
    const MkTextStyle style = mkPinnedTestStyle(18);
    MkTextPainter plain(*MkInlineSpan::text(text), style, Qt::LeftToRight, {}, 600);
    plain.lineMetrics();
    // The new lines go in at the very start, so the text differs from the measured one and all
    // offsets after it move.
    const QString edited = QStringLiteral("y;\n") + text;
    const MkInlineSpan::Ptr highlighted = everyOtherWordColoured(edited, style);
    const MkTextPainter after(*highlighted, style, Qt::LeftToRight, {}, 600, edited, &plain);
    EXPECT_FALSE(after.isRestyle());
    // A painter made with no earlier one would stop after its first rows. Here an earlier painter
    // is given but its text is not the same, so the changed part is broken whole and not left in
    // part.
    EXPECT_FALSE(after.isPartlyLaidOut());
}
