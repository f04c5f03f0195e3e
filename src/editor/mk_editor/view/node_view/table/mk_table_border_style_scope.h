#pragma once

#include "theme/mk_argb.h"

#include <Qt>

struct MkNodeBuildContext;

// The look of every line of a table: colour, width and style.
struct MkTableBorderSide
{
    MkArgb color = 0;
    double width = 1;
    Qt::PenStyle style = Qt::SolidLine;

    bool operator==(const MkTableBorderSide &) const = default;
};

// What an outer view places around an editor to draw its tables' lines otherwise.
struct MkTableBorderStyleScope
{
    MkTableBorderSide borderSide;

    // The scope the context carries, or none.
    static const MkTableBorderStyleScope *maybeOf(const MkNodeBuildContext &context);
};
