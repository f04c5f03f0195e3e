/*
 * Extracts the id from a marker's url(#id) text, and turns a contour's measured spans into sorted
 * whole-unit distances where its direction may change. The second step needs just the spans and
 * the length, not the path.
 */
#include "pictavia/src/animation/painter/mk_svg_marker_geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

std::optional<QString> mkSvgMarkerUrlId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("url\\s*\\(\\s*#([^)]+)\\s*\\)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::vector<qint64> mkSvgMarkerTurnCandidates(const QList<MkSvgPathMeasure::SegmentSpan> &spans, double length,
                                              bool *limitReached)
{
    std::vector<qint64> candidates;
    bool full = false;
    // Past 2^53 whole units are no longer apart in a double, and soon after no longer a qint64.
    constexpr double kLastExactWholeUnit = 9007199254740992.0;
    // A curve a billion units long would otherwise ask for a billion samples.
    const auto addRange = [&](double from, double to) {
        // Keeps whole a with from - 0.5 <= a <= to + 0.5 and 1 <= a < length - 1: a joint at 10.5
        // gives 10 and 11, one at 10.3 gives 10.
        const double first = std::max(1.0, std::ceil(from - 0.5));
        const double last = std::min(std::ceil(length - 1) - 1, std::floor(to + 0.5));
        for (double a = first; a <= last; ++a) {
            if (qint64(candidates.size()) >= kMaxSvgMarkerTurnCandidates || a > kLastExactWholeUnit) {
                full = true;
                return;
            }
            candidates.push_back(qint64(a));
        }
    };
    for (const MkSvgPathMeasure::SegmentSpan &span : spans) {
        if (span.isCurve) {
            addRange(span.start, span.start + span.length);
        } else {
            addRange(span.start, span.start);
            addRange(span.start + span.length, span.start + span.length);
        }
    }
    // Written only when the limit was hit, so the caller sets it to false beforehand.
    if (full && limitReached) {
        *limitReached = true;
    }
    // Adjacent spans share an end and can yield the same distance twice; std::unique drops only
    // neighbours, hence the sort.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}
