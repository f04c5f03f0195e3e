#pragma once

#include "theme/mk_theme_data.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppLocalizations;
class MkMobileContextMenuGestureScope;
class MkMobilePointerClaimScope;
class MkSnackBarMessenger;
class QVariantAnimation;
class QWidget;

// What every view of one window looks up instead of receiving it through constructors: the
// message catalogue, the theme, the motion flag and the snack-bar messenger. A widget finds
// it through its window (see of()); dialogs and popup menus parented to a window find that
// window's context. changed() fires only when a value really changes, so views rebuild
// only then. A theme change with animations on is shown as a 200 ms blend from the old theme
// to the new one: theme() passes through the blend and changed() fires at each step.
class MkViewContext final : public QObject {
    Q_OBJECT

public:
    // Creates the context of a top-level window; the window owns it. The theme is applied to
    // the window at once (palette and body font).
    static MkViewContext *install(QWidget *window, const MkThemeData &theme, bool animationsEnabled);

    // The context of the nearest window at or above the widget, following parent widgets
    // across window boundaries; null when there is none.
    static MkViewContext *of(const QWidget *widget);

    // The context's theme, or the light theme for the platform's locale without a context.
    // Valid until the context's theme changes; read it, do not keep it.
    static const MkThemeData &themeOf(const QWidget *widget);

    // The context's catalogue, or the English one when there is no context or no catalogue yet.
    static const AppLocalizations &localizationsOf(const QWidget *widget);

    ~MkViewContext() override;

    QWidget *window() const;

    static constexpr int kThemeTransitionMilliseconds = 200;

    // The theme as shown now: during a transition, a blend of the old and the new theme.
    const MkThemeData &theme() const { return m_theme; }
    // The theme that setTheme() asked for, reached at the end of any transition.
    const MkThemeData &targetTheme() const { return m_targetTheme; }
    bool isThemeTransitionRunning() const;
    void setTheme(const MkThemeData &theme);

    bool animationsEnabled() const { return m_animationsEnabled; }
    void setAnimationsEnabled(bool enabled);

    // The catalogue for the window's current language; null until the root view sets it.
    // The catalogue must outlive the context or be replaced before it goes away.
    const AppLocalizations *localizations() const { return m_localizations; }
    void setLocalizations(const AppLocalizations *localizations);

    MkSnackBarMessenger &snackBarMessenger() const { return *m_snackBarMessenger; }

    // The touch scopes around the window's touch surface; null where none is placed. Views look
    // them up when a pointer goes down and do not rebuild when they change, so setting them
    // does not signal changed(). The scopes must outlive the context or be cleared first.
    MkMobilePointerClaimScope *mobilePointerClaimScope() const { return m_pointerClaimScope; }
    MkMobileContextMenuGestureScope *mobileContextMenuGestureScope() const { return m_gestureScope; }
    void setMobileTouchScopes(MkMobilePointerClaimScope *claimScope,
                              MkMobileContextMenuGestureScope *gestureScope);

Q_SIGNALS:
    void changed();

private:
    MkViewContext(QWidget *window, const MkThemeData &theme, bool animationsEnabled);

    void showTheme(const MkThemeData &theme);
    void stopThemeTransition();

    QPointer<QWidget> m_window;
    MkThemeData m_theme;
    MkThemeData m_targetTheme;
    MkThemeData m_transitionStart;
    QPointer<QVariantAnimation> m_themeTransition;
    bool m_animationsEnabled;
    const AppLocalizations *m_localizations = nullptr;
    std::unique_ptr<MkSnackBarMessenger> m_snackBarMessenger;
    MkMobilePointerClaimScope *m_pointerClaimScope = nullptr;
    MkMobileContextMenuGestureScope *m_gestureScope = nullptr;
};
