#pragma once

#include "platform/app/mk_app_lifecycle_state.h"

#include <QObject>

#include <optional>

// Whether the application is active: resumed, its window focused and not minimised. The review
// session pauses its timing while it is not. `changed()` fires only when that flag flips.
class MkAppActivityController : public QObject
{
    Q_OBJECT

public:
    // No state counts as resumed.
    explicit MkAppActivityController(std::optional<MkAppLifecycleState> lifecycleState,
                                     QObject *parent = nullptr);

    bool isActive() const { return m_lifecycleResumed && m_windowFocused && !m_windowMinimized; }

    void handleLifecycleState(MkAppLifecycleState state);
    void setWindowFocused(bool focused);
    void setWindowMinimized(bool minimized);

    // Stops notifying; idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    template <typename Change>
    void update(Change change);

    bool m_lifecycleResumed;
    bool m_windowFocused = true;
    bool m_windowMinimized = false;
    bool m_disposed = false;
};
