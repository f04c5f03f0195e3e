/*
 * Sizes, paints and taps one heading line of a contents list. With a bounded width, layout needs
 * only the constraints and the shared look, and it drops the cached cut title. Painting and hit
 * testing then work through titleRect(), which cuts the title again only if the width has changed
 * since the last cut. Both therefore need a laid-out entry.
 */
#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"

#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

// A style without a colour gives opaque black, and one without a line height takes the height of
// the resolved font, so the font must be set first.
std::shared_ptr<const MkTocEntryLook> MkTocEntryLook::of(const MkTextStyle &style)
{
    auto look = std::make_shared<MkTocEntryLook>();
    look->font = mkFontFromTextStyle(style, QGuiApplication::font());
    look->color = QColor::fromRgba(style.color.value_or(0xFF000000));
    look->lineHeight = style.lineHeightPixels().value_or(QFontMetricsF(look->font).height());
    return look;
}

// A null look is replaced by one made from an empty style, so the other methods use m_look without
// checking it.
MkTocEntryBox::MkTocEntryBox(QString title, int level, std::shared_ptr<const MkTocEntryLook> look,
                             std::function<void()> onTap)
    : m_title(std::move(title))
    , m_level(level)
    , m_look(look ? std::move(look) : MkTocEntryLook::of({}))
    , m_onTap(std::move(onTap))
{
}

double MkTocEntryBox::indent() const
{
    // Level 1 gives 0, level 3 gives 36, and level 6 or deeper stays at 90.
    return std::clamp(m_level - 1, 0, 5) * kIndentPerLevel;
}

void MkTocEntryBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    // Only an unbounded width needs the title measured.
    const double width = limits.hasBoundedWidth()
        ? limits.maxWidth
        : indent() + QFontMetricsF(m_look->font).horizontalAdvance(m_title);
    setSize(limits.constrain({width, m_look->lineHeight + 2 * kVerticalPadding}));
    m_cutForWidth.reset();
}

void MkTocEntryBox::cutTitleToWidth() const
{
    const double width = size().width();
    // An empty optional equals no width, so the first call after a layout always cuts.
    if (m_cutForWidth == width)
        return;
    const QFontMetricsF metrics(m_look->font);
    m_cutTitle = metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, width - indent()));
    m_cutWidth = metrics.horizontalAdvance(m_cutTitle);
    m_cutForWidth = width;
}

QRectF MkTocEntryBox::titleRect() const
{
    if (!hasSize())
        return {};
    cutTitleToWidth();
    // The title never reaches past the entry: at width 200 and level 3 at most 164 remain. An
    // entry narrower than its indent would give a negative width, hence the floor of 0.
    const double width = std::min(m_cutWidth, size().width() - indent());
    return QRectF(indent(), kVerticalPadding, std::max(0.0, width),
                  size().height() - 2 * kVerticalPadding);
}

void MkTocEntryBox::paint(QPainter &painter, QPointF offset)
{
    cutTitleToWidth();
    painter.save();
    painter.setFont(m_look->font);
    painter.setPen(m_look->color);
    const QRectF title = titleRect().translated(offset);
    // Draws into all the room right of the indent, not just the measured width, so a small
    // measuring difference can't clip the last letter.
    painter.drawText(QRectF(title.left(), title.top(), size().width() - indent(), title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_cutTitle);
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
    // The tap fires on release, and the position is tested again because the release may fall
    // outside the title.
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton && m_onTap
        && hitTestSelf(event.localPosition))
        m_onTap();
}
