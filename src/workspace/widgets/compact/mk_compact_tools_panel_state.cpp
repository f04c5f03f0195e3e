#include "workspace/widgets/compact/mk_compact_tools_panel_state.h"

#include "foundation/mk_single_shot_timer.h"
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"

#include <chrono>
#include <exception>

MkCompactToolsPanelState::MkCompactToolsPanelState(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    // One timer, started and cancelled: the fallback may fire while another runs.
    , m_restoreTimer(m_dependencies.timers.createSingleShotTimer(
          [this] { finishMobileKeyboardRestore(); }))
{
}

MkCompactToolsPanelState::~MkCompactToolsPanelState() = default;

std::optional<double> MkCompactToolsPanelState::keyboardHeight(MkWindowOrientation orientation) const
{
    const auto found = m_keyboardHeights.constFind(orientation);
    return found != m_keyboardHeights.cend() ? std::optional(*found) : std::nullopt;
}

std::optional<double> MkCompactToolsPanelState::visibleHeight(MkWindowOrientation orientation) const
{
    const auto found = m_visibleHeights.constFind(orientation);
    return found != m_visibleHeights.cend() ? std::optional(*found) : std::nullopt;
}

bool MkCompactToolsPanelState::isRestoreTimerRunning() const
{
    return m_restoreTimer->isActive();
}

MkCompactToolsPanelState::Reading MkCompactToolsPanelState::read() const
{
    const QSizeF size = m_dependencies.metrics.size();
    return {m_dependencies.metrics.keyboardInset(), size.height(), mkWindowOrientationOf(size)};
}

void MkCompactToolsPanelState::record(const Reading &reading)
{
    m_keyboardHeights.insert(reading.orientation, reading.inset);
    m_visibleHeights.insert(reading.orientation, reading.height - reading.inset);
}

void MkCompactToolsPanelState::toggleMobileToolsPanel()
{
    if (m_disposed || m_keyboardRestorePending) {
        return;
    }
    if (m_toolsPanelOpen) {
        beginMobileKeyboardRestore();
        return;
    }
    const Reading reading = read();
    m_lastKeyboardInset = reading.inset;
    if (reading.inset > 0) {
        record(reading);
    }
    const double known = m_keyboardHeights.value(reading.orientation, 0);
    m_toolsPanelOpen = true;
    m_keyboardRestorePending = false;
    if (reading.inset > 0) {
        m_toolsPanelHeight = reading.inset;
        m_toolsVisibleHeight = reading.height - reading.inset;
    } else {
        m_toolsPanelHeight = known > 0
            ? known
            : MkCompactWorkspaceGeometry::estimatedToolsPanelHeight(reading.height);
        m_toolsVisibleHeight = visibleHeight(reading.orientation);
    }
    m_toolsOrientation = reading.orientation;
    m_toolsHeightMeasured = reading.inset > 0 || known > 0;
    notifyChanged();
    setSoftKeyboardVisible(false);
}

void MkCompactToolsPanelState::beginMobileKeyboardRestore()
{
    if (m_disposed || !m_toolsPanelOpen || m_keyboardRestorePending) {
        return;
    }
    m_keyboardRestorePending = true;
    notifyChanged();
    scheduleKeyboardRestoreFallback();
    setSoftKeyboardVisible(true);
}

void MkCompactToolsPanelState::scheduleKeyboardRestoreFallback()
{
    m_restoreTimer->start(std::chrono::milliseconds(kRestoreFallbackMilliseconds));
}

void MkCompactToolsPanelState::finishMobileKeyboardRestore()
{
    if (m_disposed || !m_keyboardRestorePending) {
        return;
    }
    const Reading reading = read();
    m_lastKeyboardInset = reading.inset;
    if (reading.inset > 0) {
        // The keyboard as it came back is the one to remember, also when it got smaller.
        record(reading);
    }
    cancelRestoreTimer();
    clearMobileToolsPanelState();
}

void MkCompactToolsPanelState::clearMobileToolsPanelState()
{
    cancelRestoreTimer();
    const bool wasClear = !m_toolsPanelOpen && !m_keyboardRestorePending
        && m_toolsPanelHeight == 0 && !m_toolsVisibleHeight && !m_toolsOrientation
        && !m_toolsHeightMeasured;
    m_toolsPanelOpen = false;
    m_keyboardRestorePending = false;
    m_toolsPanelHeight = 0;
    m_toolsVisibleHeight.reset();
    m_toolsOrientation.reset();
    m_toolsHeightMeasured = false;
    if (!wasClear) {
        notifyChanged();
    }
}

void MkCompactToolsPanelState::setSoftKeyboardVisible(bool visible)
{
    try {
        if (visible) {
            m_dependencies.textInput.show();
        } else {
            m_dependencies.textInput.hide();
        }
    } catch (const std::exception &) {
        // The platform may have no keyboard to show or hide; the insets it reports still rule.
    }
}

void MkCompactToolsPanelState::handleMetricsChanged()
{
    if (m_disposed) {
        return;
    }
    const Reading reading = read();
    const double previous = m_lastKeyboardInset;
    m_lastKeyboardInset = reading.inset;
    if (!m_toolsPanelOpen) {
        if (reading.inset > m_keyboardHeights.value(reading.orientation, 0)) {
            record(reading);
            notifyChanged();
        }
        return;
    }
    if (!m_keyboardRestorePending && reading.inset > previous + 0.5) {
        // The keyboard has started to come up, say because the user tapped into the text.
        m_keyboardRestorePending = true;
    }
    if (m_toolsOrientation != reading.orientation) {
        const double known = m_keyboardHeights.value(reading.orientation, 0);
        m_toolsPanelHeight = known > 0
            ? known
            : MkCompactWorkspaceGeometry::estimatedToolsPanelHeight(reading.height);
        m_toolsVisibleHeight = visibleHeight(reading.orientation);
        m_toolsOrientation = reading.orientation;
        m_toolsHeightMeasured = known > 0;
    }
    const bool done = m_keyboardRestorePending && m_toolsHeightMeasured
        && reading.inset >= m_toolsPanelHeight - 0.5;
    notifyChanged();
    if (done) {
        finishMobileKeyboardRestore();
    } else if (m_keyboardRestorePending) {
        scheduleKeyboardRestoreFallback();
    }
}

void MkCompactToolsPanelState::dispose()
{
    m_disposed = true;
    cancelRestoreTimer();
}

void MkCompactToolsPanelState::cancelRestoreTimer()
{
    m_restoreTimer->cancel();
}

void MkCompactToolsPanelState::notifyChanged()
{
    if (!m_disposed && m_dependencies.onChanged) {
        m_dependencies.onChanged();
    }
}
