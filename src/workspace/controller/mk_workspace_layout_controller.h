#pragma once

class QWidget;

enum class MkWorkspaceLayoutMode {
    compact,
    normal,
};

// The side panel widths the desktop layout shows.
struct MkWorkspacePanelWidths
{
    double left = 0;
    double right = 0;

    bool operator==(const MkWorkspacePanelWidths &) const = default;
};

// The breakpoints of the workspace page and the panel widths of the desktop layout when the
// window is too narrow for the widths the user chose. All widths are logical pixels. One
// constant instance serves the whole program (`instance()`).
class MkWorkspaceLayoutController
{
public:
    static constexpr double kMinimumPanelWidth = 220;
    // Reserved beside each visible panel for its divider.
    static constexpr double kDividerWidth = 6;

    constexpr MkWorkspaceLayoutController(double minimumEditorWidth = 340,
                                          double compactBreakpoint = 600,
                                          double bothPanelsWidth = 800)
        : m_minimumEditorWidth(minimumEditorWidth),
          m_compactBreakpoint(compactBreakpoint),
          m_bothPanelsWidth(bothPanelsWidth)
    {
    }

    static const MkWorkspaceLayoutController &instance();

    // Width kept free for the editor column when panel widths are computed.
    constexpr double minimumEditorWidth() const { return m_minimumEditorWidth; }
    // Below this window width the layout is compact.
    constexpr double compactBreakpoint() const { return m_compactBreakpoint; }
    // From this window width on, both side panels may be shown at once.
    constexpr double bothPanelsWidth() const { return m_bothPanelsWidth; }

    // A width that is not a number counts as normal.
    MkWorkspaceLayoutMode modeForWidth(double width) const;
    bool isCompactForWidth(double width) const
    {
        return modeForWidth(width) == MkWorkspaceLayoutMode::compact;
    }

    // The chosen widths when they fit beside the minimum editor width; otherwise each visible
    // panel gives up its share of what does not fit in proportion to how far it lies above 220,
    // and never shrinks below 220 (the editor column may then get less than its minimum). A
    // hidden panel keeps its chosen width in the result.
    MkWorkspacePanelWidths panelWidthsForNormalLayout(bool leftPanelVisible,
                                                      bool rightPanelVisible,
                                                      double availableWidth,
                                                      double leftPanelWidth,
                                                      double rightPanelWidth) const;

private:
    double m_minimumEditorWidth;
    double m_compactBreakpoint;
    double m_bothPanelsWidth;
};

// Whether the window of `widget` is narrow enough for the compact layout.
bool isMkCompactWorkspace(const QWidget &widget);
