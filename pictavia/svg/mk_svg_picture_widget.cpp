#include "pictavia/svg/mk_svg_picture_widget.h"

#include <QPainter>

#include <cmath>

namespace {

QAccessibleInterface *svgPictureAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("SvgPictureWidget") && object && object->isWidgetType()) {
        return new SvgPictureAccessible(static_cast<SvgPictureWidget *>(object));
    }
    return nullptr;
}

} // namespace

SvgPictureWidget::SvgPictureWidget(const QString &svg, QWidget *parent)
    : QWidget(parent), m_picture(new FSvgPicture(svg, this))
{
    SvgPictureAccessible::installFactory();
    // Until it is shown the picture's animation does not tick.
    m_picture->setTickerMuted(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_picture, &FSvgPicture::repaintNeeded, this, [this] {
        updateGeometry();
        update();
    });
}

QSize SvgPictureWidget::sizeHint() const
{
    const int width = std::max(1, this->width());
    return QSize(width, heightForWidth(width));
}

int SvgPictureWidget::heightForWidth(int width) const
{
    // A picture without a height of its own takes what there is; a parent gives it at least
    // the widget's minimum.
    const QSizeF size = m_picture->layoutSize(QSizeF(width, QWIDGETSIZE_MAX));
    return size.height() >= QWIDGETSIZE_MAX ? 0 : int(std::ceil(size.height()));
}

void SvgPictureWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = m_picture->layoutSize(QSizeF(this->size()));
    // Centred in whatever height the widget was given.
    const QRectF rect(0, (height() - size.height()) / 2, size.width(), size.height());
    m_picture->paint(painter, rect);
}

void SvgPictureWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_picture->setTickerMuted(false);
}

void SvgPictureWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_picture->setTickerMuted(true);
}

SvgPictureAccessible::SvgPictureAccessible(SvgPictureWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Graphic)
{
}

std::optional<SvgPictureSemantics> SvgPictureAccessible::semantics() const
{
    return static_cast<const SvgPictureWidget *>(widget())->picture().semantics();
}

QString SvgPictureAccessible::text(QAccessible::Text type) const
{
    const std::optional<SvgPictureSemantics> semantics = this->semantics();
    if (type == QAccessible::Name) {
        return semantics && semantics->label ? *semantics->label : QString();
    }
    if (type == QAccessible::Description) {
        return semantics && semantics->hint ? *semantics->hint : QString();
    }
    return QAccessibleWidget::text(type);
}

QAccessible::Role SvgPictureAccessible::role() const
{
    const std::optional<SvgPictureSemantics> semantics = this->semantics();
    if (semantics && semantics->isButton()) {
        return QAccessible::Button;
    }
    if (semantics && semantics->isLink()) {
        return QAccessible::Link;
    }
    return QAccessible::Graphic;
}

void SvgPictureAccessible::installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(svgPictureAccessibleFactory);
        return true;
    }();
    (void)installed;
}
