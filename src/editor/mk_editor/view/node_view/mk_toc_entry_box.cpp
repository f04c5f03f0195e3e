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
    return std::clamp(m_level - 1, 0, 5) * kIndentPerLevel;
}

void MkTocEntryBox::performLayout()
{
    const double lineHeight = m_style.lineHeightPixels().value_or(
        QFontMetricsF(mkFontFromTextStyle(m_style, QGuiApplication::font())).height());
    const MkBoxConstraints &limits = constraints();
    const double width = limits.hasBoundedWidth()
        ? limits.maxWidth
        : indent() + QFontMetricsF(mkFontFromTextStyle(m_style, QGuiApplication::font()))
                         .horizontalAdvance(m_title);
    setSize(limits.constrain({width, lineHeight + 2 * kVerticalPadding}));
}

QString MkTocEntryBox::elidedTitle() const
{
    const QFontMetricsF metrics(mkFontFromTextStyle(m_style, QGuiApplication::font()));
    return metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, size().width() - indent()));
}

QRectF MkTocEntryBox::titleRect() const
{
    if (!hasSize())
        return {};
    const QFontMetricsF metrics(mkFontFromTextStyle(m_style, QGuiApplication::font()));
    const double width = std::min(metrics.horizontalAdvance(elidedTitle()), size().width() - indent());
    return QRectF(indent(), kVerticalPadding, std::max(0.0, width),
                  size().height() - 2 * kVerticalPadding);
}

void MkTocEntryBox::paint(QPainter &painter, QPointF offset)
{
    painter.save();
    painter.setFont(mkFontFromTextStyle(m_style, QGuiApplication::font()));
    painter.setPen(QColor::fromRgba(m_style.color.value_or(0xFF000000)));
    const QRectF title = titleRect().translated(offset);
    painter.drawText(QRectF(title.left(), title.top(), size().width() - indent(), title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, elidedTitle());
    painter.restore();
}

bool MkTocEntryBox::hitTestSelf(QPointF position)
{
    const QRectF title = titleRect();
    return position.x() >= title.left() && position.x() < title.right()
        && position.y() >= title.top() && position.y() < title.bottom();
}

void MkTocEntryBox::handlePointerEvent(const MkPointerEvent &event)
{
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton && m_onTap
        && hitTestSelf(event.localPosition))
        m_onTap();
}
