/*
 * Turns a flattened path into an 8-bit alpha image of its non-zero fill, together with the span of
 * columns touched in each pixel row. The path is first cut into downward edges relative to the
 * area's corner, sorted by their top. A sweep then visits sixteen sample lines per pixel row,
 * keeps the edges that cross each one, and turns their sorted crossings into spans. The spans add
 * up in one reused row buffer, which is written out and cleared before the next pixel row starts.
 */
#include "pictavia/src/animation/painter/mk_svg_coverage_mask.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sub-rows sampled per pixel row; along a sub-row the coverage is exact.
constexpr int kCoverageSubRows = 16;

// Runs downward, so top is less than bottom whichever way the path went; the direction keeps the
// original sense, 1 for down and -1 for up.
struct CoverageEdge
{
    double top = 0;
    double bottom = 0;
    double xAtTop = 0;
    double slope = 0;
    int direction = 0;
};

struct CoverageCrossing
{
    double x = 0;
    int direction = 0;
};

void addCoverageEdge(std::vector<CoverageEdge> &edges, QPointF from, QPointF to, const QPointF &origin)
{
    // A horizontal edge would divide by zero in the slope, and no sample line needs it. A
    // non-finite coordinate would break the ordering that the sorts rely on.
    if (from.y() == to.y() || !std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(to.x())
        || !std::isfinite(to.y())) {
        return;
    }
    const int direction = to.y() > from.y() ? 1 : -1;
    if (direction < 0) {
        std::swap(from, to);
    }
    edges.push_back({from.y() - origin.y(), to.y() - origin.y(), from.x() - origin.x(),
                     (to.x() - from.x()) / (to.y() - from.y()), direction});
}

// One sub-row's coverage of [from, to): whole pixels as a run in `runs` (a difference array),
// the two partial ends straight into `cells`.
struct CoverageRow
{
    std::vector<float> cells;
    // The extra last entry takes the end of a run that reaches the right border.
    std::vector<float> runs;
    int first = 0;
    // The range is inclusive; last below first means that nothing has been added.
    int last = -1;

    explicit CoverageRow(int width) : cells(size_t(width) + 1), runs(size_t(width) + 1) {}

    void addSpan(double from, double to)
    {
        const double width = double(cells.size() - 1);
        from = std::clamp(from, 0.0, width);
        to = std::clamp(to, 0.0, width);
        if (to <= from) {
            return;
        }
        const int start = std::min(int(from), int(cells.size()) - 2);
        const int end = int(to);
        first = last < first ? start : std::min(first, start);
        last = std::max(last, std::min(end, int(cells.size()) - 2));
        if (start == end) {
            cells[size_t(start)] += float(to - from);
            return;
        }
        // From 2.25 to 5.5, cell 2 gains 0.75, the run covers columns 3 and 4, and cell 5 gains
        // 0.5: 3.25 pixels in all.
        cells[size_t(start)] += float(start + 1 - from);
        runs[size_t(start) + 1] += 1;
        runs[size_t(end)] -= 1;
        cells[size_t(end)] += float(to - end);
    }

    // Writes the row's coverage and clears it; answers the columns it covered.
    std::pair<int, int> writeTo(uchar *line)
    {
        if (last < first) {
            return {0, -1};
        }
        const std::pair<int, int> covered{first, last};
        float run = 0;
        for (int column = first; column <= last; ++column) {
            run += runs[size_t(column)];
            const float covered = std::min(1.0f, (run + cells[size_t(column)]) / kCoverageSubRows);
            // Rounded here, not by a call into the maths library for every pixel of every stroke.
            line[column] = uchar(int(std::max(0.0f, covered) * 255 + 0.5f));
            runs[size_t(column)] = 0;
            cells[size_t(column)] = 0;
        }
        // A span that ends at the right border leaves its run end one past the last column, which
        // the loop doesn't reach.
        runs[size_t(last) + 1] = 0;
        cells[size_t(last) + 1] = 0;
        first = 0;
        last = -1;
        return covered;
    }
};

} // namespace

MkSvgCoverageMask svgNonZeroCoverageMask(const QPainterPath &flatPath, const QRect &area)
{
    MkSvgCoverageMask result;
    if (area.isEmpty()) {
        return result;
    }
    result.alpha = QImage(area.size(), QImage::Format_Alpha8);
    if (result.alpha.isNull()) {
        return result;
    }
    result.alpha.fill(0);
    result.rows.assign(size_t(area.height()), {0, -1});
    const QPointF origin = area.topLeft();
    std::vector<CoverageEdge> edges;
    edges.reserve(size_t(flatPath.elementCount()));
    QPointF start;
    QPointF current;
    for (int index = 0; index < flatPath.elementCount(); ++index) {
        const QPainterPath::Element element = flatPath.elementAt(index);
        const QPointF point(element.x, element.y);
        if (element.type == QPainterPath::MoveToElement) {
            addCoverageEdge(edges, current, start, origin);
            start = point;
        } else {
            // Every other element counts as the end of a straight line, so curves must be
            // flattened beforehand.
            addCoverageEdge(edges, current, point, origin);
        }
        current = point;
    }
    // The last subpath has no following move to close it, and an open one would leave the winding
    // unbalanced.
    addCoverageEdge(edges, current, start, origin);
    if (edges.empty()) {
        return result;
    }
    std::sort(edges.begin(), edges.end(),
              [](const CoverageEdge &a, const CoverageEdge &b) { return a.top < b.top; });

    CoverageRow row(area.width());
    std::vector<const CoverageEdge *> active;
    std::vector<CoverageCrossing> crossings;
    size_t next = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int sub = 0; sub < kCoverageSubRows; ++sub) {
            const double sampleY = y + (sub + 0.5) / kCoverageSubRows;
            while (next < edges.size() && edges[next].top <= sampleY) {
                active.push_back(&edges[next++]);
            }
            // An edge counts from its top up to but not including its bottom, so a vertex shared
            // by two stacked edges is crossed once.
            std::erase_if(active, [sampleY](const CoverageEdge *edge) { return edge->bottom <= sampleY; });
            if (active.empty()) {
                continue;
            }
            crossings.clear();
            for (const CoverageEdge *edge : active) {
                crossings.push_back({edge->xAtTop + (sampleY - edge->top) * edge->slope, edge->direction});
            }
            std::sort(crossings.begin(), crossings.end(),
                      [](const CoverageCrossing &a, const CoverageCrossing &b) { return a.x < b.x; });
            int winding = 0;
            double spanStart = 0;
            for (const CoverageCrossing &crossing : crossings) {
                const int before = winding;
                winding += crossing.direction;
                // Crossings at 2, 4, 6 and 9 with directions 1, 1, -1, -1 wind 1, 2, 1, 0 and give
                // the single span 2 to 9, so overlaps aren't counted twice.
                if (before == 0 && winding != 0) {
                    spanStart = crossing.x;
                } else if (before != 0 && winding == 0) {
                    row.addSpan(spanStart, crossing.x);
                }
            }
        }
        result.rows[size_t(y)] = row.writeTo(result.alpha.scanLine(y));
        if (next >= edges.size() && active.empty()) {
            break;
        }
    }
    return result;
}
