#pragma once

#include <QSizeF>

#include <optional>

// Landscape when the window is wider than high, else portrait.
enum class MkWindowOrientation
{
    portrait,
    landscape,
};

MkWindowOrientation mkWindowOrientationOf(QSizeF size);

// Where the compact layout puts its layers, from the window's metrics and the tools panel's
// state. All values are logical pixels.
struct MkCompactWorkspaceGeometry
{
    struct Inputs
    {
        double windowWidth = 0;
        // The height offered to the shell.
        double height = 0;
        // The on-screen keyboard's part of the window's bottom, and the system's own padding.
        double keyboardInset = 0;
        double viewBottomInset = 0;
        bool toolsPanelOpen = false;
        double toolsPanelHeight = 0;
        std::optional<double> toolsVisibleHeight;
    };

    // Width of a side panel sliding over the editor.
    double panelWidth = 0;
    // Height of the tools panel (0 while it is closed).
    double toolsHeight = 0;
    // The strip left between the recorded visible height and the tools panel, so the editor
    // keeps the area it had above the keyboard; 0 unless both are known.
    double restHeight = 0;
    // The editor column ends this far above the bottom.
    double contentBottom = 0;
    // The dial's bottom edge lies this far above the bottom.
    double dialBottom = 0;

    static MkCompactWorkspaceGeometry of(const Inputs &inputs);

    static constexpr double kMaxPanelWidth = 340;
    static constexpr double kPanelWidthFactor = 0.7;

    // 70 % of the window, at most 340.
    static double panelWidthFor(double windowWidth);
    // The tools panel's height before any keyboard was seen: a third of the window, 180..280.
    static double estimatedToolsPanelHeight(double windowHeight);
};
