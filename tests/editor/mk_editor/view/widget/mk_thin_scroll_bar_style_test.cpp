/*
 * Checks the thin scroll bar style against the style sheet in kThinBarStyleSheet, then its hover
 * painting and its sharing between bars. The first two tests set up a bar, snapshot it into a
 * QStyleOptionSlider and ask the bar's style directly for rectangles, hits or pixels, so the
 * option must be built after range, value and size are set. No bar is shown and no mouse event is
 * sent; hover and drag are state flags put into the option.
 */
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
const QString kThinBarStyleSheet = QStringLiteral(
    "QScrollBar:vertical { width: 10px; margin: 0; border: none; background: transparent; }"
    "QScrollBar::handle:vertical { background: rgba(20, 40, 60, 90); min-height: 24px;"
    " border-radius: 0; }"
    "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed"
    " { background: rgba(20, 40, 60, 150); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
    " { height: 0; border: none; background: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");

const QColor kThinBarThumb(20, 40, 60);

// A rectangle as its corners, so that a mismatch prints readably.
std::array<int, 4> thinBarCorners(const QRect &rect)
{
    // QRect counts right and bottom as the last pixels inside: a thumb at (0, 80) of size 10 by 40
    // gives {0, 80, 9, 119}.
    return {rect.left(), rect.top(), rect.right(), rect.bottom()};
}

struct ThinBarCase
{
    int maximum;
    int pageStep;
    int value;
    int height;
};

// QScrollBar::initStyleOption is protected, so public getters fill the option; initFrom adds the
// rectangle, palette and widget state.
QStyleOptionSlider thinBarOption(const QScrollBar &bar)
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

void setUpThinBar(QScrollBar &bar, const ThinBarCase &c)
{
    // The range comes before the value because setValue clamps to the range in force: on a bar
    // left at maximum 800, the value 50000 would become 800.
    bar.setRange(0, c.maximum);
    bar.setPageStep(c.pageStep);
    bar.setValue(c.value);
    bar.resize(10, c.height);
}

QImage paintedThinBar(const QScrollBar &bar, const QStyleOptionSlider &option)
{
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; the track checks need alpha 0 wherever the style draws
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
    return image;
}

} // namespace

TEST(ThinScrollBarStyleTest, PlacesAndHitsTheThumbAsTheStyleSheetDid)
{
    QScrollBar styled(Qt::Vertical);
    MkThinScrollBarStyle::apply(styled, kThinBarThumb);
    QScrollBar sheet(Qt::Vertical);
    sheet.setStyleSheet(kThinBarStyleSheet);
    EXPECT_EQ(styled.sizeHint().width(), 10);
    EXPECT_EQ(styled.sizeHint().width(), sheet.sizeHint().width());

    // With maximum 800 the thumb is 200 * 200 / 1000 = 40 pixels long, and value 333 puts it at
    // 333 * 160 / 800 = 66.6, so rounding must agree too. With maximum 100000 its share is under 4
    // pixels and the minimum of 24 takes over. Maximum 0 leaves nothing to scroll.
    const ThinBarCase cases[] = {
        {800, 200, 0, 200},    {800, 200, 800, 200},   {800, 200, 333, 200},
        {100000, 600, 0, 600}, {100000, 600, 50000, 600}, {100000, 600, 100000, 600},
        {0, 600, 0, 600},      {1, 10, 1, 30},         {5000000, 800, 2500001, 780},
    };
    for (const ThinBarCase &c : cases) {
        setUpThinBar(styled, c);
        setUpThinBar(sheet, c);
        const QStyleOptionSlider mine = thinBarOption(styled);
        const QStyleOptionSlider theirs = thinBarOption(sheet);
        for (const QStyle::SubControl part : {QStyle::SC_ScrollBarSlider,
                                              QStyle::SC_ScrollBarSubPage,
                                              QStyle::SC_ScrollBarAddPage}) {
            const QRect ours =
                styled.style()->subControlRect(QStyle::CC_ScrollBar, &mine, part, &styled);
            const QRect before =
                sheet.style()->subControlRect(QStyle::CC_ScrollBar, &theirs, part, &sheet);
            EXPECT_EQ(thinBarCorners(ours), thinBarCorners(before))
                << "maximum " << c.maximum << ", page " << c.pageStep << ", value " << c.value
                << ", part " << part;
        }
        // Steps of 7 pixels put at least three points on even the shortest thumb, 24 pixels long.
        for (int y = 0; y < c.height; y += 7) {
            EXPECT_EQ(styled.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &mine,
                                                            QPoint(5, y), &styled),
                      sheet.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &theirs,
                                                           QPoint(5, y), &sheet))
                << "maximum " << c.maximum << ", value " << c.value << ", y " << y;
        }
        EXPECT_EQ(paintedThinBar(styled, mine), paintedThinBar(sheet, theirs))
            << "maximum " << c.maximum << ", page " << c.pageStep << ", value " << c.value;
    }
}

TEST(ThinScrollBarStyleTest, PaintsOnlyTheThumbBrighterWhileHoveredOrDragged)
{
    QScrollBar bar(Qt::Vertical);
    MkThinScrollBarStyle::apply(bar, QColor(20, 40, 60, 128));
    setUpThinBar(bar, {800, 200, 400, 200});
    bar.ensurePolished();
    const QStyleOptionSlider resting = thinBarOption(bar);
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &resting,
                                                    QStyle::SC_ScrollBarSlider, &bar);
    // 200 * 200 / (800 + 200) gives a length of 40, and 400 / 800 of the remaining 160 gives the
    // top, 80. The sample points below depend on it.
    ASSERT_EQ(thumb, QRect(0, 80, 10, 40));

    struct ThinBarStateCase
    {
        QStyle::SubControls active;
        QStyle::State state;
        int alpha;
    };
    // The brighter thumb needs both the slider as active sub-control and a hover or pressed state:
    // the second row lacks the state and the third hovers the page area, so both stay at 90.
    const ThinBarStateCase states[] = {
        {QStyle::SC_None, QStyle::State_None, 90},
        {QStyle::SC_ScrollBarSlider, QStyle::State_None, 90},
        {QStyle::SC_ScrollBarAddPage, QStyle::State_MouseOver, 90},
        {QStyle::SC_ScrollBarSlider, QStyle::State_MouseOver, 150},
        {QStyle::SC_ScrollBarSlider, QStyle::State_Sunken, 150},
    };
    for (const ThinBarStateCase &c : states) {
        QStyleOptionSlider option = thinBarOption(bar);
        // initFrom sets State_MouseOver if the real pointer is over the widget, so both flags are
        // cleared before the case adds its own.
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken);
        option.state |= c.state;
        option.activeSubControls = c.active;
        const QImage image = paintedThinBar(bar, option);
        const QColor inside = image.pixelColor(thumb.center());
        EXPECT_EQ(inside.alpha(), c.alpha) << "state " << int(c.state);
        // Within the rounding of a translucent fill; the colour's own alpha is ignored.
        EXPECT_NEAR(inside.red(), kThinBarThumb.red(), 3);
        // At alpha 90 one step of a premultiplied channel is 255 / 90, about 2.8, after converting
        // back, hence the tolerance of 3.
        EXPECT_NEAR(inside.green(), kThinBarThumb.green(), 3);
        EXPECT_NEAR(inside.blue(), kThinBarThumb.blue(), 3);
        EXPECT_EQ(image.pixelColor(5, thumb.top() - 1).alpha(), 0) << "the track is transparent";
        EXPECT_EQ(image.pixelColor(5, thumb.bottom() + 1).alpha(), 0);
    }
    EXPECT_TRUE(bar.testAttribute(Qt::WA_Hover)) << "the bar hears the pointer hover";
}

TEST(ThinScrollBarStyleTest, OneStyleServesEveryBarEachInItsOwnColour)
{
    QScrollBar first(Qt::Vertical);
    QScrollBar second(Qt::Vertical);
    MkThinScrollBarStyle::apply(first, kThinBarThumb);
    MkThinScrollBarStyle::apply(second, Qt::red);
    // With one style object for both bars, the colour has to travel with the bar: it sits in the
    // WindowText role of each bar's palette.
    EXPECT_EQ(first.style(), second.style());
    EXPECT_EQ(first.style(), MkThinScrollBarStyle::instance());
    EXPECT_EQ(first.palette().color(QPalette::WindowText), kThinBarThumb);
    EXPECT_EQ(second.palette().color(QPalette::WindowText), QColor(Qt::red));
    MkThinScrollBarStyle::apply(second, kThinBarThumb);
    EXPECT_EQ(second.palette().color(QPalette::WindowText), kThinBarThumb);

    // A colour that the parent's palette already had is still the bar's own.
    QWidget parent;
    QPalette inherited = parent.palette();
    inherited.setColor(QPalette::WindowText, kThinBarThumb);
    parent.setPalette(inherited);
    auto *child = new QScrollBar(Qt::Vertical, &parent);
    MkThinScrollBarStyle::apply(*child, kThinBarThumb);
    // A parent's palette change spreads to the roles a child has not set itself. Had apply left
    // the role unset because the colour already matched, the child would turn blue here.
    inherited.setColor(QPalette::WindowText, Qt::blue);
    parent.setPalette(inherited);
    EXPECT_EQ(child->palette().color(QPalette::WindowText), kThinBarThumb);
}
