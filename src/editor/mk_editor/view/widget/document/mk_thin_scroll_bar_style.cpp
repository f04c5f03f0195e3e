/*
 * Paints, measures and hit-tests a vertical scroll bar from one thumb rectangle worked out of the
 * style option, so the drawn thumb and the clickable areas stay in step. The complex-control
 * overrides hand whatever is not a vertical bar to the proxied style. The shared instance keeps no
 * state per bar: apply() writes the colour into the bar's palette, and drawing reads it back from
 * the option.
 */
#include "editor/mk_editor/view/widget/document/mk_thin_scroll_bar_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// Null tells the caller to fall back to the proxied style; the cast also gives null for an option
// of another type.
const QStyleOptionSlider *thinVerticalBarOption(QStyle::ComplexControl control,
                                                const QStyleOptionComplex *option)
{
    if (control != QStyle::CC_ScrollBar) {
        return nullptr;
    }
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    return bar && bar->orientation == Qt::Vertical ? bar : nullptr;
}

// The thumb takes the share of the track that a page takes of the whole. With a track 200 high,
// values 0 to 800 and a page of 200, it is 200 * 200 / 1000 = 40 high, and at position 400 it
// starts 80 down, halfway along the 160 left over.
QRect thinThumbRect(const QStyleOptionSlider &bar)
{
    const QRect track = bar.rect;
    const int length = track.height();
    // Widened before subtracting, since the distance between two int limits can exceed an int.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int thumb = length;
    if (range > 0) {
        thumb = int(qint64(bar.pageStep) * length / (range + bar.pageStep));
        // The lower bound is capped by the track because std::clamp needs ordered bounds: a track
        // of 10 gives 10 to 10, not 24 to 10.
        thumb = std::clamp(thumb, std::min(MkThinScrollBarStyle::kMinimumThumbLength, length),
                           length);
    }
    const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum,
                                                       bar.sliderPosition, length - thumb,
                                                       bar.upsideDown);
    return QRect(track.x(), track.y() + offset, track.width(), thumb);
}

} // namespace

MkThinScrollBarStyle *MkThinScrollBarStyle::instance()
{
    // The application deletes its children, which clears this pointer, so a later call makes a new
    // style instead of returning a dead one.
    static QPointer<MkThinScrollBarStyle> style;
    if (!style) {
        style = new MkThinScrollBarStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void MkThinScrollBarStyle::apply(QScrollBar &bar, const QColor &thumb)
{
    QPalette palette = bar.palette();
    const QColor opaque(thumb.red(), thumb.green(), thumb.blue());
    // Setting a style or palette makes Qt send change events to the bar, so each is set only when
    // it differs.
    if (bar.style() != instance()) {
        bar.setStyle(instance());
    }
    // Its own colour, so that a palette change above it leaves the thumb alone.
    if (!palette.isBrushSet(QPalette::Active, QPalette::WindowText)
        || palette.color(QPalette::WindowText) != opaque) {
        palette.setColor(QPalette::WindowText, opaque);
        bar.setPalette(palette);
    }
}

int MkThinScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                      const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kThickness;
    case PM_ScrollBarSliderMin:
        return kMinimumThumbLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect MkThinScrollBarStyle::subControlRect(ComplexControl control,
                                           const QStyleOptionComplex *option,
                                           SubControl subControl, const QWidget *widget) const
{
    const QStyleOptionSlider *bar = thinVerticalBarOption(control, option);
    if (!bar) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    const QRect thumb = thinThumbRect(*bar);
    const QRect track = bar->rect;
    switch (subControl) {
    case SC_ScrollBarSlider:
        return thumb;
    case SC_ScrollBarGroove:
        return track;
    // The pages take in the thumb's end row, as the application's styles do, so a click
    // there pages instead of grabbing the thumb.
    case SC_ScrollBarSubPage:
        // Both corners count as inside: with the thumb on rows 80 to 119 of a track of rows 0 to
        // 199, this page is rows 0 to 80 and the other 119 to 199.
        return QRect(QPoint(track.left(), track.top()), QPoint(track.right(), thumb.top()));
    case SC_ScrollBarAddPage:
        return QRect(QPoint(track.left(), thumb.bottom()), QPoint(track.right(), track.bottom()));
    default:
        // No arrow buttons.
        return QRect();
    }
}

QStyle::SubControl MkThinScrollBarStyle::hitTestComplexControl(ComplexControl control,
                                                               const QStyleOptionComplex *option,
                                                               const QPoint &point,
                                                               const QWidget *widget) const
{
    if (!thinVerticalBarOption(control, option)) {
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    }
    // The order settles the shared rows: pages are tested before the thumb, so with a thumb on
    // rows 80 to 119 only rows 81 to 118 grab it.
    for (const SubControl part : {SC_ScrollBarAddPage, SC_ScrollBarSubPage, SC_ScrollBarSlider}) {
        if (subControlRect(control, option, part, widget).contains(point)) {
            return part;
        }
    }
    return SC_None;
}

void MkThinScrollBarStyle::drawComplexControl(ComplexControl control,
                                              const QStyleOptionComplex *option, QPainter *painter,
                                              const QWidget *widget) const
{
    const QStyleOptionSlider *bar = thinVerticalBarOption(control, option);
    if (!bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The track stays transparent.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
        && (bar->state & (State_MouseOver | State_Sunken));
    QColor thumb = bar->palette.color(QPalette::WindowText);
    thumb.setAlpha(active ? kActiveAlpha : kRestingAlpha);
    painter->fillRect(thinThumbRect(*bar), thumb);
}

void MkThinScrollBarStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // The thumb brightens under the pointer.
    if (qobject_cast<QScrollBar *>(widget)) {
        widget->setAttribute(Qt::WA_Hover);
    }
}
