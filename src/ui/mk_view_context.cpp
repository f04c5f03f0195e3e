/*
 * Shares one window's theme, catalogue and touch scopes with its views through an object that is a
 * direct child of the window, where of() finds it. After construction each theme change passes
 * through showTheme(), which stores it, restyles the window and then emits changed(). setTheme()
 * calls that once or lets an animation call it repeatedly. m_theme is what is on screen,
 * m_targetTheme what was last asked for, and m_transitionStart where the running blend began.
 */
#include "ui/mk_view_context.h"

#include "l10n/mk_app_localizations_lookup.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/appearance/mk_theme_palette.h"

#include <QLocale>
#include <QVariantAnimation>
#include <QWidget>

MkViewContext *MkViewContext::install(QWidget *window, const MkThemeData &theme, bool animationsEnabled)
{
    Q_ASSERT(window != nullptr);
    if (MkViewContext *existing = window->findChild<MkViewContext *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The theme goes first, so it is shown under the old motion flag; if motion is then
        // switched off, the blend just started jumps to its end.
        existing->setTheme(theme);
        existing->setAnimationsEnabled(animationsEnabled);
        return existing;
    }
    return new MkViewContext(window, theme, animationsEnabled); // owned by the window
}

MkViewContext *MkViewContext::of(const QWidget *widget)
{
    for (const QWidget *current = widget; current != nullptr; current = current->parentWidget()) {
        if (current->isWindow()) {
            // Searching direct children only avoids finding the context of a dialog nested inside
            // this window.
            if (auto *context = current->findChild<MkViewContext *>(QString(), Qt::FindDirectChildrenOnly)) {
                return context;
            }
        }
    }
    return nullptr;
}

const MkThemeData &MkViewContext::themeOf(const QWidget *widget)
{
    if (const MkViewContext *context = of(widget)) {
        return context->theme();
    }
    // Built on first use and kept, so a later change of the default locale does not reach it.
    static const MkThemeData fallback = buildLightTheme(QLocale());
    return fallback;
}

const AppLocalizations &MkViewContext::localizationsOf(const QWidget *widget)
{
    if (const MkViewContext *context = of(widget); context && context->localizations()) {
        return *context->localizations();
    }
    static const std::unique_ptr<AppLocalizations> english =
        lookupAppLocalizations(MkLocale(QStringLiteral("en")));
    return *english;
}

MkViewContext::MkViewContext(QWidget *window, const MkThemeData &theme, bool animationsEnabled)
    : QObject(window)
    , m_window(window)
    , m_theme(theme)
    , m_targetTheme(theme)
    , m_animationsEnabled(animationsEnabled)
    , m_snackBarMessenger(std::make_unique<MkSnackBarMessenger>(window))
{
    mkApplyTheme(window, m_theme);
}

// Stops the animation while the members its handlers use still exist; as a child object it would
// be deleted only in the base destructor.
MkViewContext::~MkViewContext()
{
    stopThemeTransition();
}

QWidget *MkViewContext::window() const
{
    return m_window;
}

bool MkViewContext::isThemeTransitionRunning() const
{
    // The animation is deleted some time after it stops, so a non-null pointer alone does not mean
    // that it runs.
    return m_themeTransition && m_themeTransition->state() == QAbstractAnimation::Running;
}

void MkViewContext::setTheme(const MkThemeData &theme)
{
    // Compared with the target, not the shown theme, so repeating a request during a blend does
    // not restart it.
    if (theme == m_targetTheme) {
        return;
    }
    m_targetTheme = theme;
    stopThemeTransition();
    // A hidden window has nothing to show the blend on.
    if (!m_animationsEnabled || !m_window || !m_window->isVisible()) {
        showTheme(theme);
        return;
    }
    // From whatever is shown now, so a change during a transition does not jump.
    m_transitionStart = m_theme;
    auto *transition = new QVariantAnimation(this);
    transition->setStartValue(0.0);
    transition->setEndValue(1.0);
    transition->setDuration(kThemeTransitionMilliseconds);
    connect(transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        // After 50 of the 200 ms t is 0.25 and a blend is shown; at the end the target itself is
        // used, so no rounding remains.
        showTheme(t >= 1.0 ? m_targetTheme : m_transitionStart.lerp(m_targetTheme, t));
    });
    connect(transition, &QVariantAnimation::finished, this, [this] { showTheme(m_targetTheme); });
    m_themeTransition = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

void MkViewContext::showTheme(const MkThemeData &theme)
{
    if (theme == m_theme) {
        return;
    }
    m_theme = theme;
    if (m_window) {
        mkApplyTheme(m_window, m_theme);
    }
    Q_EMIT changed();
}

// Leaves m_theme at the last blend shown; setTheme() and setAnimationsEnabled() carry on from
// there.
void MkViewContext::stopThemeTransition()
{
    if (m_themeTransition) {
        // Stopping deletes it; its finished() would show the new target too early.
        m_themeTransition->disconnect(this);
        m_themeTransition->stop();
    }
}

void MkViewContext::setAnimationsEnabled(bool enabled)
{
    if (enabled == m_animationsEnabled) {
        return;
    }
    m_animationsEnabled = enabled;
    // Without motion the blend may not go on, so the target is shown at once; changed() can then
    // fire for the theme and again for the flag.
    if (!enabled && isThemeTransitionRunning()) {
        stopThemeTransition();
        showTheme(m_targetTheme);
    }
    Q_EMIT changed();
}

void MkViewContext::setLocalizations(const AppLocalizations *localizations)
{
    // Only addresses are compared: a catalogue altered in place signals nothing.
    if (localizations == m_localizations) {
        return;
    }
    m_localizations = localizations;
    Q_EMIT changed();
}

void MkViewContext::setMobileTouchScopes(MkMobilePointerClaimScope *claimScope,
                                         MkMobileContextMenuGestureScope *gestureScope)
{
    m_pointerClaimScope = claimScope;
    m_gestureScope = gestureScope;
}

// Null means either no context above the widget or a context with no scope set.
MkMobilePointerClaimScope *MkMobilePointerClaimScope::maybeOf(const QWidget *widget)
{
    const MkViewContext *context = MkViewContext::of(widget);
    return context ? context->mobilePointerClaimScope() : nullptr;
}

MkMobileContextMenuGestureScope *MkMobileContextMenuGestureScope::maybeOf(const QWidget *widget)
{
    const MkViewContext *context = MkViewContext::of(widget);
    return context ? context->mobileContextMenuGestureScope() : nullptr;
}
