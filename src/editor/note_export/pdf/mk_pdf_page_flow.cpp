/*
 * Stacks measured pieces down the pages and later replays them for painting and for links. Pieces
 * and decorations are added first, paginate() then gives each piece a page and a height position,
 * and the per-page queries and painting read those results. Positions are relative to the content
 * area; callers pass its corner as `origin`. Pieces added after paginate() have no placement until
 * it runs again.
 */
#include "editor/note_export/pdf/mk_pdf_page_flow.h"

#include "foundation/mk_exceptions.h"

#include <QPainter>

#include <algorithm>

// The returned index stays valid, as pieces are only appended; decorations name their ranges by
// such indexes.
qsizetype PdfPageFlow::add(Fragment fragment)
{
    m_fragments.append(std::move(fragment));
    return m_fragments.size() - 1;
}

void PdfPageFlow::addSpace(double height, bool collapsible, bool keepWithNext)
{
    if (height <= 0) {
        return;
    }
    Fragment space;
    space.width = m_width;
    space.height = height;
    space.collapsible = collapsible;
    space.keepWithNext = keepWithNext;
    add(std::move(space));
}

void PdfPageFlow::addDecoration(Decoration decoration)
{
    if (decoration.end > decoration.first) {
        m_decorations.append(std::move(decoration));
    }
}

// Fills pages greedily from the top. Earlier results are replaced, and an empty flow still gives
// one page.
void PdfPageFlow::paginate(double contentHeight)
{
    // Layout rounding may make a piece that fills the page a hair taller than it.
    constexpr double tolerance = 0.01;
    m_placements = QList<Placement>(m_fragments.size());
    m_pageStarts = {0};
    int page = 0;
    double y = 0;
    qsizetype index = 0;
    while (index < m_fragments.size()) {
        const Fragment &fragment = m_fragments.at(index);
        Placement &placement = m_placements[index];
        placement.page = page;
        if (fragment.collapsible) {
            // With a content height of 100 and y at 95, a gap of 12 is cut to 5. The lower bound
            // of zero covers a y that the tolerance let slip past the foot.
            const double height = y <= 0 ? 0 : std::min(fragment.height, contentHeight - y);
            placement.y = y;
            placement.height = std::max(0.0, height);
            y += placement.height;
            ++index;
            continue;
        }
        if (fragment.height > contentHeight + tolerance) {
            throw MkStateException(
                QStringLiteral("A block of the note is taller than the page and cannot be split"));
        }
        if (y > 0 && y + fragment.height > contentHeight + tolerance) {
            // Pieces that must stay with this one come along, unless they began the page.
            qsizetype start = index;
            // If a heading at 4 and a gap at 5 both keep with the line at 6 that does not fit, the
            // new page starts at 4.
            while (start > m_pageStarts.last() && m_fragments.at(start - 1).keepWithNext) {
                --start;
            }
            // When the chain reaches back to the page's start, moving it all would repeat the same
            // page forever, so the break falls right before this piece.
            if (start == m_pageStarts.last()) {
                start = index;
            }
            ++page;
            y = 0;
            m_pageStarts.append(start);
            // Going back places the moved pieces a second time, overwriting their old page and
            // position.
            index = start;
            continue;
        }
        placement.y = y;
        placement.height = fragment.height;
        y += fragment.height;
        ++index;
    }
    m_pageCount = page + 1;
}

QList<qsizetype> PdfPageFlow::fragmentsOnPage(int page) const
{
    QList<qsizetype> result;
    // Also covers a flow that was not paginated yet, whose list of page starts is empty.
    if (page < 0 || page >= m_pageStarts.size()) {
        return result;
    }
    const qsizetype end = page + 1 < m_pageStarts.size() ? m_pageStarts.at(page + 1)
                                                         : m_fragments.size();
    for (qsizetype index = m_pageStarts.at(page); index < end; ++index) {
        result.append(index);
    }
    return result;
}

QRectF PdfPageFlow::decorationRect(const Decoration &decoration, int page) const
{
    double top = 0;
    double bottom = 0;
    bool found = false;
    for (qsizetype index = decoration.first; index < decoration.end; ++index) {
        const Placement &placement = m_placements.at(index);
        if (placement.page != page) {
            // Pages never decrease along the pieces, so nothing further on can belong to this
            // page.
            if (placement.page > page) {
                break;
            }
            continue;
        }
        if (!found) {
            top = placement.y;
            found = true;
        }
        bottom = placement.y + placement.height;
    }
    // A range that has only dropped gaps on this page has no height and draws nothing.
    if (!found || bottom <= top) {
        return {};
    }
    return QRectF(decoration.x, top, decoration.width, bottom - top);
}

PdfDocumentLinks PdfPageFlow::links(QPointF origin) const
{
    PdfDocumentLinks result;
    for (int page = 0; page < m_pageCount; ++page) {
        QList<PdfPageLink> onPage;
        for (const qsizetype index : fragmentsOnPage(page)) {
            const Fragment &fragment = m_fragments.at(index);
            const QPointF topLeft = origin + QPointF(fragment.x, m_placements.at(index).y);
            for (const PdfPageLink &link : fragment.links) {
                onPage.append({link.rect.translated(topLeft), link.target});
            }
            if (!fragment.destination.isEmpty()) {
                result.destinations.append({fragment.destination, page, topLeft});
            }
        }
        // Appended even when the page has no links, so that entries keep step with page numbers.
        result.pages.append(onPage);
    }
    return result;
}

void PdfPageFlow::paintPage(QPainter &painter, int page, QPointF origin) const
{
    const auto paintDecorations = [&](bool behind) {
        for (const Decoration &decoration : m_decorations) {
            if (decoration.behind != behind || !decoration.paint) {
                continue;
            }
            const QRectF rect = decorationRect(decoration, page);
            if (!rect.isEmpty()) {
                painter.save();
                decoration.paint(painter, rect.translated(origin));
                painter.restore();
            }
        }
    };
    // Backgrounds go first, then the pieces, then the decorations that lie over them.
    paintDecorations(true);
    for (const qsizetype index : fragmentsOnPage(page)) {
        const Fragment &fragment = m_fragments.at(index);
        if (!fragment.paint) {
            continue;
        }
        // A piece may set a clip or move the painter; without the restore, later pieces would be
        // cut off or displaced.
        painter.save();
        fragment.paint(painter, origin + QPointF(fragment.x, m_placements.at(index).y));
        painter.restore();
    }
    paintDecorations(false);
}
