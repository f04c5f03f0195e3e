/*
 * Turns a boundary side into its qualified name; inside leaves the switch and shares the final
 * return with any value outside the enumeration.
 */
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

QString toString(MkSelectionBoundarySide side)
{
    switch (side) {
    case MkSelectionBoundarySide::ahead:
        return QStringLiteral("MkSelectionBoundarySide.ahead");
    case MkSelectionBoundarySide::behind:
        return QStringLiteral("MkSelectionBoundarySide.behind");
    case MkSelectionBoundarySide::inside:
        break;
    }
    return QStringLiteral("MkSelectionBoundarySide.inside");
}
