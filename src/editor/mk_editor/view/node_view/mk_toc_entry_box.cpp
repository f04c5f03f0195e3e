/*
 * Lays out, paints and hit-tests one line of a contents list. Layout must come first: it stores
 * the font, the cut title and its width, which painting and the title's rectangle then read. That
 * rectangle also bounds the area that takes a tap.
 */
#include "editor/mk_editor/view/node_view/mk_toc_entry_box.h"

#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

MkTocEntryBox::MkTocEntryBox(QString title, int level, MkTextStyle style, std::function<void()> onTap)
    : m_title(std::move(title)), m_level(level), m_style(std::move(style)), m_onTap(std::move(onTap))
{
}

double MkTocEntryBox::indent() const
{
    // Level 1 gets no indent and level 3 gets 2 * 18 = 36; from level 6 on it stays at 90.
    return std::clamp(m_level - 1, 0, 5) * kIndentPerLevel;
}

void MkTocEntryBox::performLayout()
{
    m_font = mkFontFromTextStyle(m_style, QGuiApplication::font());
    const QFontMetricsF metrics(m_font);
    const double lineHeight = m_style.lineHeightPixels().value_or(metrics.height());
    const MkBoxConstraints &limits = constraints();
    const double width = limits.hasBoundedWidth()
        ? limits.maxWidth
        : indent() + metrics.horizontalAdvance(m_title);
    // The constraints may change the width asked for, so the title is cut to the final size less
    // the indent, and never to a negative width.
    setSize(limits.constrain({width, lineHeight + 2 * kVerticalPadding}));
    m_elidedTitle =
        metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, size().width() - indent()));
    m_elidedWidth = metrics.horizontalAdvance(m_elidedTitle);
}

QRectF MkTocEntryBox::titleRect() const
{
    if (!hasSize())
        return {};
    const double width = std::min(m_elidedWidth, size().width() - indent());
    return QRectF(indent(), kVerticalPadding, std::max(0.0, width),
                  size().height() - 2 * kVerticalPadding);
}

void MkTocEntryBox::paint(QPainter &painter, QPointF offset)
{
    // Entries scrolled out of the painted area cost nothing.
    const QRectF bounds = painter.transform().mapRect(QRectF(offset, size()));
    const QPaintDevice *device = painter.device();
    if (device && device->width() > 0 && device->height() > 0
        && !bounds.intersects(QRectF(0, 0, device->width(), device->height())))
        return;
    painter.save();
    painter.setFont(m_font);
    painter.setPen(QColor::fromRgba(m_style.color.value_or(0xFF000000)));
    const QRectF title = titleRect().translated(offset);
    painter.drawText(QRectF(title.left(), title.top(), size().width() - indent(), title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_elidedTitle);
    painter.restore();
}

bool MkTocEntryBox::hitTestSelf(QPointF position)
{
    const QRectF title = titleRect();
    // The right and bottom edges are outside. Before layout the rectangle is empty, so nothing
    // hits.
    return position.x() >= title.left() && position.x() < title.right()
        && position.y() >= title.top() && position.y() < title.bottom();
}

void MkTocEntryBox::handlePointerEvent(const MkPointerEvent &event)
{
    // The release is tested against the title again, so letting go over the indent or beside the
    // text does nothing.
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton && m_onTap
        && hitTestSelf(event.localPosition))
        m_onTap();
}
