/*
 * Paints a three-quarter arc and turns it with a timer. The timer advances the angle and requests
 * a repaint, and it runs only between a show event with animations enabled and the next hide
 * event.
 */
#include "ui/controls/mk_circular_progress_indicator.h"

#include "ui/appearance/mk_motion.h"

#include <QPainter>
#include <QPen>

MkCircularProgressIndicator::MkCircularProgressIndicator(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms makes 60 steps a turn, or about 960 ms. The remainder keeps the
        // angle in 0 to 359.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void MkCircularProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize MkCircularProgressIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void MkCircularProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One tenth of the diameter but at least 2: a diameter of 40 gives 4, while 16 would give 1.6
    // and is raised to 2.
    const qreal stroke = qMax(2.0, m_diameter / 10.0);
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::Highlight), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the arc's line, so without this inset half of the stroke would be cut
    // off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts angles in 1/16 degree, counter-clockwise from three o'clock.
    painter.drawArc(bounds, -m_angle * 16, 270 * 16);
}

void MkCircularProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is read only here, so a change while the indicator is visible takes effect the next
    // time it is shown.
    if (MkMotion::animationsEnabledOf(this)) {
        m_timer.start();
    }
}

void MkCircularProgressIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
