#pragma once

#include <QPointF>

struct MkNodeBuildContext;

// The text view's secondary-click menu. Until the menu exists it handles no point, so the
// document falls back to its own menu.
class MkTextNodeContextMenuInteraction
{
public:
    bool showAtGlobalPosition(const MkNodeBuildContext &, QPointF) { return false; }
};
