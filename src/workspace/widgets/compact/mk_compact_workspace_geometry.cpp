#include "workspace/widgets/compact/mk_compact_workspace_geometry.h"

#include <algorithm>
#include <cmath>

MkWindowOrientation mkWindowOrientationOf(QSizeF size)
{
    return size.width() > size.height() ? MkWindowOrientation::landscape
                                        : MkWindowOrientation::portrait;
}

double MkCompactWorkspaceGeometry::panelWidthFor(double windowWidth)
{
    if (!std::isfinite(windowWidth)) {
        return 0;
    }
    return std::clamp(windowWidth * kPanelWidthFactor, 0.0, kMaxPanelWidth);
}

double MkCompactWorkspaceGeometry::estimatedToolsPanelHeight(double windowHeight)
{
    return std::clamp(0.34 * windowHeight, 180.0, 280.0);
}

MkCompactWorkspaceGeometry MkCompactWorkspaceGeometry::of(const Inputs &inputs)
{
    MkCompactWorkspaceGeometry geometry;
    geometry.panelWidth = panelWidthFor(inputs.windowWidth);
    const double height = std::max(0.0, inputs.height);
    geometry.toolsHeight = inputs.toolsPanelOpen ? inputs.toolsPanelHeight : 0;
    if (inputs.toolsPanelOpen && inputs.toolsVisibleHeight) {
        geometry.restHeight =
            std::clamp(height - *inputs.toolsVisibleHeight - geometry.toolsHeight, 0.0, height);
    }
    if (inputs.toolsPanelOpen) {
        geometry.contentBottom = geometry.toolsHeight + geometry.restHeight;
        geometry.dialBottom = geometry.restHeight;
    } else {
        geometry.contentBottom = inputs.keyboardInset;
        geometry.dialBottom =
            inputs.keyboardInset > 0 ? inputs.keyboardInset : inputs.viewBottomInset;
    }
    return geometry;
}
