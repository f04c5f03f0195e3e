/*
 * Lays out child widgets in wrapping lines. A single pass, arrange, serves both measuring and
 * placing, so the height reported to the parent layout matches where resizeEvent puts the
 * children; hidden children take no room in either.
 */
#include "ui/controls/mk_wrapping_row.h"

#include <algorithm>

MkWrappingRow::MkWrappingRow(QWidget *parent, int gap, int lineGap)
    : QWidget(parent), m_gap(gap), m_lineGap(lineGap)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MkWrappingRow::add(QWidget *child)
{
    m_children.append(child);
    child->setParent(this);
    updateGeometry();
}

QSize MkWrappingRow::sizeHint() const
{
    int width = 0;
    for (QWidget *child : m_children) {
        if (!child->isHidden()) {
            width += child->sizeHint().width() + m_gap;
        }
    }
    // Takes off the gap counted after the last child: widths 50 and 30 with gap 12 give 62 + 42 -
    // 12 = 92.
    width = std::max(0, width - m_gap);
    return {width, arrange(width, false)};
}

QSize MkWrappingRow::minimumSizeHint() const
{
    return {0, arrange(width(), false)};
}

void MkWrappingRow::resizeEvent(QResizeEvent *)
{
    arrange(width(), true);
}

int MkWrappingRow::arrange(int width, bool place) const
{
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget *child : m_children) {
        if (child->isHidden()) {
            continue;
        }
        const QSize size = child->sizeHint();
        // The x > 0 test keeps a child wider than the row on its own line instead of leaving an
        // empty one before it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += lineHeight + m_lineGap;
            lineHeight = 0;
        }
        if (place) {
            child->setGeometry(x, y, std::min(size.width(), std::max(width, 1)), size.height());
        }
        x += size.width() + m_gap;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight;
}
