#pragma once

#include <QString>

// Where a pointer lay, horizontally, relative to the visible content of the line that holds one
// end of a selection.
enum class MkSelectionBoundarySide
{
    ahead,
    behind,
    inside,
};

// "MkSelectionBoundarySide.ahead", ...
QString toString(MkSelectionBoundarySide side);

// The sides of both ends of a pointer selection; turning the selection into Markdown widens an
// end that lies ahead of or behind its content to its block or table row.
class MkSelectionBoundaryContext
{
public:
    MkSelectionBoundaryContext(MkSelectionBoundarySide baseSide, MkSelectionBoundarySide extentSide)
        : m_baseSide(baseSide), m_extentSide(extentSide)
    {
    }

    MkSelectionBoundarySide baseSide() const { return m_baseSide; }
    MkSelectionBoundarySide extentSide() const { return m_extentSide; }

private:
    MkSelectionBoundarySide m_baseSide;
    MkSelectionBoundarySide m_extentSide;
};
