#include "editor/mk_editor/view/widget/document/mk_thin_scroll_bar_style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <array>

namespace {

// The style sheet the editor's bar had before: the style must place and hit its thumb the same.
const QString kEquivalentStyleSheet = QStringLiteral(
    "QScrollBar:vertical { width: 10px; margin: 0; border: none; background: transparent; }"
    "QScrollBar::handle:vertical { background: rgba(20, 40, 60, 90); min-height: 24px;"
    " border-radius: 0; }"
    "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed"
    " { background: rgba(20, 40, 60, 150); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
    " { height: 0; border: none; background: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");

const QColor kThumb(20, 40, 60);

// A rectangle as its corners, so that a mismatch prints readably.
std::array<int, 4> cornersOf(const QRect &rect)
{
    return {rect.left(), rect.top(), rect.right(), rect.bottom()};
}

struct BarCase
{
    int maximum;
    int pageStep;
    int value;
    int height;
};

QStyleOptionSlider optionOf(const QScrollBar &bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.upsideDown = false;
    return option;
}

void setUp(QScrollBar &bar, const BarCase &c)
{
    bar.setRange(0, c.maximum);
    bar.setPageStep(c.pageStep);
    bar.setValue(c.value);
    bar.resize(10, c.height);
}

QImage paintedThumb(const QScrollBar &bar, const QStyleOptionSlider &option)
{
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
    return image;
}

} // namespace

TEST(ThinScrollBarStyleTest, PlacesAndHitsTheThumbAsTheStyleSheetDid)
{
    QScrollBar styled(Qt::Vertical);
    MkThinScrollBarStyle::apply(styled, kThumb);
    QScrollBar sheet(Qt::Vertical);
    sheet.setStyleSheet(kEquivalentStyleSheet);
    EXPECT_EQ(styled.sizeHint().width(), 10);
    EXPECT_EQ(styled.sizeHint().width(), sheet.sizeHint().width());

    const BarCase cases[] = {
        {800, 200, 0, 200},    {800, 200, 800, 200},   {800, 200, 333, 200},
        {100000, 600, 0, 600}, {100000, 600, 50000, 600}, {100000, 600, 100000, 600},
        {0, 600, 0, 600},      {1, 10, 1, 30},         {5000000, 800, 2500001, 780},
    };
    for (const BarCase &c : cases) {
        setUp(styled, c);
        setUp(sheet, c);
        const QStyleOptionSlider mine = optionOf(styled);
        const QStyleOptionSlider theirs = optionOf(sheet);
        for (const QStyle::SubControl part :
             {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage}) {
            EXPECT_EQ(cornersOf(styled.style()->subControlRect(QStyle::CC_ScrollBar, &mine, part,
                                                               &styled)),
                      cornersOf(sheet.style()->subControlRect(QStyle::CC_ScrollBar, &theirs, part,
                                                              &sheet)))
                << "maximum " << c.maximum << ", page " << c.pageStep << ", value " << c.value
                << ", part " << part;
        }
        for (int y = 0; y < c.height; y += 7) {
            EXPECT_EQ(styled.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &mine,
                                                            QPoint(5, y), &styled),
                      sheet.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &theirs,
                                                           QPoint(5, y), &sheet))
                << "maximum " << c.maximum << ", value " << c.value << ", y " << y;
        }
        EXPECT_EQ(paintedThumb(styled, mine), paintedThumb(sheet, theirs))
            << "maximum " << c.maximum << ", page " << c.pageStep << ", value " << c.value;
    }
}

TEST(ThinScrollBarStyleTest, PaintsOnlyTheThumbBrighterWhileHoveredOrDragged)
{
    QScrollBar bar(Qt::Vertical);
    MkThinScrollBarStyle::apply(bar, QColor(20, 40, 60, 128));
    setUp(bar, {800, 200, 400, 200});
    bar.ensurePolished();
    const QStyleOptionSlider resting = optionOf(bar);
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &resting,
                                                    QStyle::SC_ScrollBarSlider, &bar);
    ASSERT_EQ(thumb, QRect(0, 80, 10, 40));

    struct StateCase
    {
        QStyle::SubControls active;
        QStyle::State state;
        int alpha;
    };
    const StateCase states[] = {
        {QStyle::SC_None, QStyle::State_None, 90},
        {QStyle::SC_ScrollBarSlider, QStyle::State_None, 90},
        {QStyle::SC_ScrollBarAddPage, QStyle::State_MouseOver, 90},
        {QStyle::SC_ScrollBarSlider, QStyle::State_MouseOver, 150},
        {QStyle::SC_ScrollBarSlider, QStyle::State_Sunken, 150},
    };
    for (const StateCase &c : states) {
        QStyleOptionSlider option = optionOf(bar);
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken);
        option.state |= c.state;
        option.activeSubControls = c.active;
        const QImage image = paintedThumb(bar, option);
        const QColor inside = image.pixelColor(thumb.center());
        EXPECT_EQ(inside.alpha(), c.alpha) << "state " << int(c.state);
        // Within the rounding of a translucent fill; the colour's own alpha is ignored.
        EXPECT_NEAR(inside.red(), kThumb.red(), 3);
        EXPECT_NEAR(inside.green(), kThumb.green(), 3);
        EXPECT_NEAR(inside.blue(), kThumb.blue(), 3);
        EXPECT_EQ(image.pixelColor(5, thumb.top() - 1).alpha(), 0) << "the track is transparent";
        EXPECT_EQ(image.pixelColor(5, thumb.bottom() + 1).alpha(), 0);
    }
    EXPECT_TRUE(bar.testAttribute(Qt::WA_Hover)) << "the bar hears the pointer hover";
}

TEST(ThinScrollBarStyleTest, OneStyleServesEveryBarEachInItsOwnColour)
{
    QScrollBar first(Qt::Vertical);
    QScrollBar second(Qt::Vertical);
    MkThinScrollBarStyle::apply(first, kThumb);
    MkThinScrollBarStyle::apply(second, Qt::red);
    EXPECT_EQ(first.style(), second.style());
    EXPECT_EQ(first.style(), MkThinScrollBarStyle::instance());
    EXPECT_EQ(first.palette().color(QPalette::WindowText), kThumb);
    EXPECT_EQ(second.palette().color(QPalette::WindowText), QColor(Qt::red));
    MkThinScrollBarStyle::apply(second, kThumb);
    EXPECT_EQ(second.palette().color(QPalette::WindowText), kThumb);
}
