#pragma once

// What the marker painter and the marker hit test read alike: the marker a property names and
// the distances along a contour where a marker's direction may turn.

#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The id of "url(#id)", else none.
std::optional<QString> mkSvgMarkerUrlId(const QString &text);

// The whole-unit distances 1 .. below length - 1 whose half-unit window reaches a segment end or
// lies on a curve; on a straight piece the direction cannot change. At most
// kMaxSvgMarkerTurnCandidates of them, the first ones, and none past 2^53 (where whole units are
// no longer apart); *limitReached tells when more were due.
constexpr qint64 kMaxSvgMarkerTurnCandidates = 100000;
std::vector<qint64> mkSvgMarkerTurnCandidates(const QList<MkSvgPathMeasure::SegmentSpan> &spans, double length,
                                              bool *limitReached = nullptr);
