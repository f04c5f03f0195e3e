/*
 * Reports the platform's brightness and animation setting, and signals when they may have changed.
 * The system version reads its sources anew on each call and stores nothing; an event filter on
 * the application object turns palette and theme events into the signal. The fake version holds
 * both values itself and signals from its setters.
 */
#include "ui/appearance/mk_platform_appearance.h"

#include "ui/appearance/mk_platform_appearance_windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

MkPlatformAppearance &MkPlatformAppearance::system()
{
    static MkSystemPlatformAppearance instance;
    return instance;
}

MkSystemPlatformAppearance::MkSystemPlatformAppearance(QObject *parent)
    : MkPlatformAppearance(parent)
{
    // The filter goes on the application that exists at this moment. Created before the
    // application object, this instance would never emit changed().
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

MkBrightness MkSystemPlatformAppearance::brightness() const
{
    // The sources are tried in order: this variable, the Windows setting, then the palette. Any
    // value other than the two exact words falls through to the next source.
    const QByteArray override = qgetenv("MK_PLATFORM_BRIGHTNESS");
    if (override == "dark") {
        return MkBrightness::dark;
    }
    if (override == "light") {
        return MkBrightness::light;
    }
#ifdef Q_OS_WIN
    if (const std::optional<bool> light = mkWindowsAppsUseLightTheme()) {
        return *light ? MkBrightness::light : MkBrightness::dark;
    }
#endif
    // Without a GUI application there is no palette to judge by, so light is the default.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        return MkBrightness::light;
    }
    const int lightness = QGuiApplication::palette().color(QPalette::Window).lightness();
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return lightness < 128 ? MkBrightness::dark : MkBrightness::light;
}

bool MkSystemPlatformAppearance::disableAnimations() const
{
#ifdef Q_OS_WIN
    return !mkWindowsClientAreaAnimationEnabled();
#else
    return false;
#endif
}

bool MkSystemPlatformAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // The platform reports a changed colour preference or system setting to the application.
    if (watched == QCoreApplication::instance()
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        Q_EMIT changed();
    }
    // The event is only observed; returning true would keep it from the application.
    return false;
}

MkFakePlatformAppearance::MkFakePlatformAppearance(
    MkBrightness brightness, bool disableAnimations, QObject *parent)
    : MkPlatformAppearance(parent)
    , m_brightness(brightness)
    , m_disableAnimations(disableAnimations)
{
}

void MkFakePlatformAppearance::setBrightness(MkBrightness brightness)
{
    // Setting the same value again emits nothing, whereas the system version signals without
    // comparing values.
    if (m_brightness != brightness) {
        m_brightness = brightness;
        Q_EMIT changed();
    }
}

void MkFakePlatformAppearance::setDisableAnimations(bool disable)
{
    if (m_disableAnimations != disable) {
        m_disableAnimations = disable;
        Q_EMIT changed();
    }
}
