#pragma once

#include "pictavia/src/animation/path/mk_path_data.h"

#include <optional>

// The two normalised command lists of one path morph, equally long.
struct NormalizedPathPair
{
    PathCommandList from;
    PathCommandList to;
};

// Rewrites path commands into one comparable form for morphing: absolute moves, absolute cubic
// curves and close commands only. Lines, quadratic and smooth curves become cubics; arcs become
// cubics of at most a quarter turn each.
class PathNormalizer
{
public:
    // Both lists normalised, or none when their lengths differ (the caller then switches between
    // the two paths instead of morphing). Throws MkFormatException for an arc whose sweep cannot
    // be measured (a radius or end point too large for the arithmetic of doubles).
    static std::optional<NormalizedPathPair> normalize(const PathCommandList &from,
                                                       const PathCommandList &to);

    // Appends the cubics of an absolute arc that starts at (fromX, fromY), at most a quarter turn
    // each, or that many times finer; the painter draws arcs with them too. Throws
    // MkFormatException as normalize does.
    static void arcToCubics(const ArcCommand &arc, double fromX, double fromY,
                            PathCommandList &out, int piecesPerQuarter = 1);

private:
    static PathCommandList normalizeSingle(const PathCommandList &commands);
    static CubicBezierCommand lineToCubic(double toX, double toY, double fromX, double fromY);
};
