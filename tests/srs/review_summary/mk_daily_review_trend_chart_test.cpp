#include "srs/review_summary/mk_daily_review_trend_chart.h"

#include "srs/review_summary/mk_review_summary_page.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Days = QList<SrsReviewTrendDay>;

SrsReviewTrendDay day(int dayOfMonth, QMap<SrsRating, int> ratings, int due)
{
    return SrsReviewTrendDay(*MkDateTime::local(2025, 3, dayOfMonth), std::move(ratings), due);
}

class DailyReviewTrendPainterTest : public testing::Test
{
protected:
    inline static const QColor kGrid = QColor(0xC0, 0xC0, 0xC0);
    inline static const QColor kLabel = QColor(0x40, 0x40, 0x40);

    DailyReviewTrendPainter painterOf(Days days) const
    {
        return DailyReviewTrendPainter(std::make_shared<const Days>(std::move(days)), colors,
                                       MkReviewSummaryColors::kRed, MkReviewSummaryColors::kTeal,
                                       kGrid, kLabel);
    }

    // Painted at (margin, margin) of a transparent image `margin` wider on every side.
    static QImage paint(const DailyReviewTrendPainter &painter, QSize size, int margin = 0)
    {
        QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        canvas.translate(margin, margin);
        painter.paint(canvas, QSizeF(size));
        return image;
    }

    static bool near(QColor actual, QColor expected, int tolerance = 40)
    {
        return actual.alpha() > 200 && std::abs(actual.red() - expected.red()) <= tolerance
               && std::abs(actual.green() - expected.green()) <= tolerance
               && std::abs(actual.blue() - expected.blue()) <= tolerance;
    }

    // Whether any pixel of the rectangle has ink.
    static bool inked(const QImage &image, QRect area)
    {
        area = area.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y).alpha() > 0) {
                    return true;
                }
            }
        }
        return false;
    }

    std::shared_ptr<const QMap<SrsRating, QColor>> colors =
        std::make_shared<const QMap<SrsRating, QColor>>(QMap<SrsRating, QColor>{
            {SrsRating::again, MkReviewSummaryColors::kRed},
            {SrsRating::hard, MkReviewSummaryColors::kOrange},
            {SrsRating::good, MkReviewSummaryColors::kBlue},
            {SrsRating::easy, MkReviewSummaryColors::kGreen}});
};

TEST_F(DailyReviewTrendPainterTest, OneDayStacksItsRatingsAndShowsTwoSingleDots)
{
    const DailyReviewTrendPainter painter =
        painterOf({day(5, {{SrsRating::good, 2}, {SrsRating::easy, 1}}, 5)});
    EXPECT_EQ(painter.scaleMaximum(), 5);
    EXPECT_EQ(painter.valueLabels(),
              (QStringList{QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("0")}));
    EXPECT_EQ(painter.labelIndexes(), QList<int>{0});
    EXPECT_EQ(DailyReviewTrendPainter::dateLabel(day(5, {}, 0)), QStringLiteral("3/5"));

    // 200 × 184: the plot runs from x 30 to 200 and y 4 to 134 (P = 130), one slot of 170.
    const QImage image = paint(painter, QSize(200, 184));
    // The bar is 18 wide (0.68 × 170 is more than 18), centred in the slot: x 106 to 124.
    EXPECT_TRUE(near(image.pixelColor(108, 120), MkReviewSummaryColors::kBlue));
    EXPECT_TRUE(near(image.pixelColor(122, 120), MkReviewSummaryColors::kBlue));
    EXPECT_FALSE(inked(image, QRect(100, 100, 4, 20)));
    EXPECT_FALSE(inked(image, QRect(127, 100, 4, 20)));
    // Good is 2/5 of P (52 px: y 82 to 134), easy 1/5 above it (y 56 to 82).
    EXPECT_TRUE(near(image.pixelColor(108, 84), MkReviewSummaryColors::kBlue));
    EXPECT_TRUE(near(image.pixelColor(108, 79), MkReviewSummaryColors::kGreen));
    EXPECT_TRUE(near(image.pixelColor(108, 60), MkReviewSummaryColors::kGreen));
    // Above the stack, between the two dots (due 5 at y 4, reviewed 3 at y 56): no line.
    EXPECT_FALSE(inked(image, QRect(108, 20, 10, 25)));
    EXPECT_TRUE(near(image.pixelColor(115, 5), MkReviewSummaryColors::kRed));
    EXPECT_TRUE(near(image.pixelColor(115, 54), MkReviewSummaryColors::kTeal));
    // A dot of radius 3.5 (x 111.5 to 118.5), not a longer mark; the top grid line is at y 4.
    EXPECT_FALSE(inked(image, QRect(120, 6, 4, 4)));
    EXPECT_TRUE(inked(image, QRect(117, 6, 1, 1)));
}

TEST_F(DailyReviewTrendPainterTest, ADayWithDueCardsOnlyHasNoBarAndTheReviewedLineBridgesIt)
{
    const DailyReviewTrendPainter painter =
        painterOf({day(1, {{SrsRating::good, 2}}, 0), day(2, {}, 3), day(3, {{SrsRating::good, 2}}, 0)});
    // 330 × 184: three slots of 100 from x 30; M = 3, P = 130.
    const QImage image = paint(painter, QSize(330, 184));
    const int middle = 30 + 150;
    // No bar in the middle slot near the bottom.
    EXPECT_FALSE(inked(image, QRect(middle - 6, 120, 12, 10)));
    // The due point at the top of the plot.
    EXPECT_TRUE(near(image.pixelColor(middle, 5), MkReviewSummaryColors::kRed));
    // The reviewed line at 2/3 of P above the bottom (y ≈ 47), straight across the middle slot.
    EXPECT_TRUE(near(image.pixelColor(middle, 47), MkReviewSummaryColors::kTeal));
    EXPECT_TRUE(near(image.pixelColor(middle - 30, 47), MkReviewSummaryColors::kTeal));
}

TEST_F(DailyReviewTrendPainterTest, AScaleOfOneLabelsItsMiddleOne)
{
    EXPECT_EQ(painterOf({day(1, {{SrsRating::again, 1}}, 0)}).valueLabels(),
              (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(painterOf({day(1, {}, 0)}).scaleMaximum(), 1);
}

TEST_F(DailyReviewTrendPainterTest, NoWidthOrHeightOrNoDaysDrawsNothing)
{
    const DailyReviewTrendPainter painter = painterOf({day(1, {{SrsRating::good, 1}}, 2)});
    for (const QSize size : {QSize(0, 100), QSize(100, 0)}) {
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.paint(canvas, QSizeF(size));
        canvas.end();
        EXPECT_FALSE(inked(image, image.rect())) << size.width() << "x" << size.height();
    }
    EXPECT_FALSE(inked(paint(painterOf({}), QSize(100, 100)), QRect(0, 0, 100, 100)));
}

TEST_F(DailyReviewTrendPainterTest, SevenDaysLabelEveryDayUprightInsideTheCanvas)
{
    Days days;
    for (int index = 1; index <= 7; ++index) {
        days.append(day(index + 20, {}, index == 4 ? 1 : 0));
    }
    const DailyReviewTrendPainter painter = painterOf(days);
    EXPECT_FALSE(painter.isDense());
    EXPECT_EQ(painter.labelIndexes(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // Slots of 10 px on a 100 px canvas: labels wider than their slots are held inside.
    const int margin = 30;
    const QImage image = paint(painter, QSize(100, 184), margin);
    const int bottom = margin + 134;
    EXPECT_TRUE(inked(image, QRect(margin, bottom + 8, 100, 12)));
    EXPECT_FALSE(inked(image, QRect(0, bottom + 1, margin, 40)));
    EXPECT_FALSE(inked(image, QRect(margin + 100, bottom + 1, margin, 40)));
    // Upright: nothing between the plot's bottom and the labels' top.
    EXPECT_FALSE(inked(image, QRect(margin + 30, bottom + 2, 70, 5)));
}

TEST_F(DailyReviewTrendPainterTest, ThirtyDaysLabelTheEndsAndActiveDaysSlanted)
{
    Days days;
    for (int index = 0; index < 30; ++index) {
        days.append(SrsReviewTrendDay(MkDateTime::local(2025, 3, 1)->addCalendarDays(index),
                                      index == 12 ? QMap<SrsRating, int>{{SrsRating::hard, 1}}
                                                  : QMap<SrsRating, int>{},
                                      index == 20 ? 2 : 0));
    }
    const DailyReviewTrendPainter painter = painterOf(days);
    EXPECT_TRUE(painter.isDense());
    EXPECT_EQ(painter.labelIndexes(), (QList<int>{0, 12, 20, 29}));
    // 330 wide: slots of 10 px from x 30. The label of day 12 starts at its slot centre minus half
    // its width, 12 px below the plot, and rises to the right, so ink reaches above that line.
    const QImage image = paint(painter, QSize(330, 184));
    const int bottom = 134;
    EXPECT_TRUE(inked(image, QRect(150, bottom + 1, 25, 10)));
    // Unlabelled days have nothing below their slots.
    EXPECT_FALSE(inked(image, QRect(30 + 60, bottom + 14, 10, 30)));
}

TEST_F(DailyReviewTrendPainterTest, TheSameDaysAndColoursNeedNoRepaint)
{
    const auto days = std::make_shared<const Days>(Days{day(1, {{SrsRating::good, 1}}, 1)});
    const DailyReviewTrendPainter first(days, colors, Qt::red, Qt::green, kGrid, kLabel);
    const DailyReviewTrendPainter same(days, colors, Qt::red, Qt::green, kGrid, kLabel);
    const DailyReviewTrendPainter copied(std::make_shared<const Days>(*days), colors, Qt::red,
                                         Qt::green, kGrid, kLabel);
    const DailyReviewTrendPainter regridded(days, colors, Qt::red, Qt::green, Qt::black, kLabel);
    EXPECT_FALSE(same.shouldRepaint(first));
    EXPECT_TRUE(copied.shouldRepaint(first));
    EXPECT_TRUE(regridded.shouldRepaint(first));
}

TEST_F(DailyReviewTrendPainterTest, TheLegendSampleIsALineWithADot)
{
    TrendLegendLine line(MkReviewSummaryColors::kTeal);
    EXPECT_EQ(line.sizeHint(), QSize(22, 10));
    QImage image(22, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    TrendLegendLinePainter(MkReviewSummaryColors::kTeal).paint(canvas, QSizeF(22, 10));
    canvas.end();
    EXPECT_TRUE(near(image.pixelColor(2, 5), MkReviewSummaryColors::kTeal));
    EXPECT_TRUE(near(image.pixelColor(11, 3), MkReviewSummaryColors::kTeal));
    EXPECT_FALSE(inked(image, QRect(2, 0, 5, 2)));
    EXPECT_FALSE(TrendLegendLinePainter(Qt::red).shouldRepaint(TrendLegendLinePainter(Qt::red)));
}

} // namespace
