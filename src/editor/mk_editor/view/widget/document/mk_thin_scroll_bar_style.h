#pragma once

#include <QProxyStyle>

class QScrollBar;

// The editor's vertical scroll bar: a plain square thumb in a transparent track of a given
// width, without arrow buttons, in the bar's WindowText colour at 90 of 255 alpha (150 while
// hovered or dragged). Horizontal bars are left to the application's style. One instance
// serves every editor, where a style sheet would parse and cache its rules per bar.
class MkThinScrollBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int kThickness = 10;
    static constexpr int kMinimumThumbLength = 24;
    static constexpr int kRestingAlpha = 90;
    static constexpr int kActiveAlpha = 150;

    // Owned by the application object.
    static MkThinScrollBarStyle *instance();
    // Gives the bar this style with the thumb in the colour (alpha ignored).
    static void apply(QScrollBar &bar, const QColor &thumb);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     const QPoint &point,
                                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
};
