#pragma once

#include "workspace/widgets/compact/mk_compact_workspace_geometry.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

class MkSingleShotTimer;
class MkTextInputService;
class MkTimerFactory;
class MkWindowMetrics;

// The tools panel of the compact layout, which takes the place of the on-screen keyboard, and
// what it remembers of the keyboard. It records the largest keyboard seen per orientation, so
// the panel can be as high as the keyboard it replaces and the editor keeps the area it had
// above it. Closing the panel brings the keyboard back and waits for it to reach its recorded
// height (at most a second after the last metrics change) before the panel goes.
class MkCompactToolsPanelState
{
public:
    struct Dependencies
    {
        // Both must outlive the state.
        const MkWindowMetrics &metrics;
        MkTextInputService &textInput;
        const MkTimerFactory &timers;
        // After every change of what the layout shows.
        std::function<void()> onChanged;
    };

    static constexpr int kRestoreFallbackMilliseconds = 1000;

    explicit MkCompactToolsPanelState(Dependencies dependencies);
    ~MkCompactToolsPanelState();
    MkCompactToolsPanelState(const MkCompactToolsPanelState &) = delete;
    MkCompactToolsPanelState &operator=(const MkCompactToolsPanelState &) = delete;

    bool isToolsPanelOpen() const { return m_toolsPanelOpen; }
    bool isKeyboardRestorePending() const { return m_keyboardRestorePending; }
    double toolsPanelHeight() const { return m_toolsPanelHeight; }
    std::optional<double> toolsVisibleHeight() const { return m_toolsVisibleHeight; }
    std::optional<MkWindowOrientation> toolsOrientation() const { return m_toolsOrientation; }
    bool isToolsHeightMeasured() const { return m_toolsHeightMeasured; }
    std::optional<double> keyboardHeight(MkWindowOrientation orientation) const;
    std::optional<double> visibleHeight(MkWindowOrientation orientation) const;
    double lastKeyboardInset() const { return m_lastKeyboardInset; }
    bool isRestoreTimerRunning() const;

    // Opens the panel in the keyboard's place, or begins bringing the keyboard back when it is
    // open; ignored while the keyboard is coming back.
    void toggleMobileToolsPanel();
    void beginMobileKeyboardRestore();
    void finishMobileKeyboardRestore();
    // Closes the panel at once, without bringing the keyboard back; the records stay.
    void clearMobileToolsPanelState();
    // A failed request is ignored: the layout follows the insets the window reports.
    void setSoftKeyboardVisible(bool visible);
    // Runs on every change of the window's metrics.
    void handleMetricsChanged();
    // After this nothing runs any more (the layout went away).
    void dispose();

private:
    struct Reading
    {
        double inset = 0;
        double height = 0;
        MkWindowOrientation orientation = MkWindowOrientation::portrait;
    };

    Reading read() const;
    void record(const Reading &reading);
    void scheduleKeyboardRestoreFallback();
    void cancelRestoreTimer();
    void notifyChanged();

    Dependencies m_dependencies;
    bool m_disposed = false;
    bool m_toolsPanelOpen = false;
    bool m_keyboardRestorePending = false;
    double m_toolsPanelHeight = 0;
    std::optional<double> m_toolsVisibleHeight;
    std::optional<MkWindowOrientation> m_toolsOrientation;
    bool m_toolsHeightMeasured = false;
    QHash<MkWindowOrientation, double> m_keyboardHeights;
    QHash<MkWindowOrientation, double> m_visibleHeights;
    double m_lastKeyboardInset = 0;
    std::unique_ptr<MkSingleShotTimer> m_restoreTimer;
};
