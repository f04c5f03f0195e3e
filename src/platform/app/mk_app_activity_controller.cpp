/*
 * Folds lifecycle, focus and minimised state into one flag. Each setter runs its assignment
 * through update(), which compares isActive() before and after it.
 */
#include "platform/app/mk_app_activity_controller.h"

MkAppActivityController::MkAppActivityController(
    std::optional<MkAppLifecycleState> lifecycleState, QObject *parent)
    : QObject(parent),
      m_lifecycleResumed(!lifecycleState || *lifecycleState == MkAppLifecycleState::resumed)
{
}

template <typename Change>
void MkAppActivityController::update(Change change)
{
    const bool wasActive = isActive();
    change();
    // Losing focus emits, but minimising the window after that does not, as the flag is already
    // false. After dispose() the state still changes, silently.
    if (isActive() != wasActive && !m_disposed) {
        Q_EMIT changed();
    }
}

void MkAppActivityController::handleLifecycleState(MkAppLifecycleState state)
{
    update([&] { m_lifecycleResumed = state == MkAppLifecycleState::resumed; });
}

void MkAppActivityController::setWindowFocused(bool focused)
{
    update([&] { m_windowFocused = focused; });
}

void MkAppActivityController::setWindowMinimized(bool minimized)
{
    update([&] { m_windowMinimized = minimized; });
}

void MkAppActivityController::dispose()
{
    m_disposed = true;
}
