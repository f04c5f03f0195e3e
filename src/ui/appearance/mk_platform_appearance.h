#pragma once

#include "theme/mk_brightness.h"

#include <QObject>

// The platform's light or dark preference and its "disable animations" accessibility flag,
// which Qt 6.4 does not report. The root view reads it to choose the theme and the motion flag.
class MkPlatformAppearance : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MkBrightness brightness() const = 0;
    virtual bool disableAnimations() const = 0;

    // The instance for this machine, created on first use.
    static MkPlatformAppearance &system();

Q_SIGNALS:
    // Either value may have changed.
    void changed();
};

// This machine's values. Windows: the personalisation value AppsUseLightTheme and the
// client-area animation setting. Elsewhere: the lightness of the application palette's
// window colour, and animations never disabled. The environment variable
// MK_PLATFORM_BRIGHTNESS ("light" or "dark") overrides the brightness, for tests and
// screenshots. Theme palettes must go on windows, not on the application, or the palette
// reading would see the program's own theme.
class MkSystemPlatformAppearance final : public MkPlatformAppearance {
    Q_OBJECT

public:
    explicit MkSystemPlatformAppearance(QObject *parent = nullptr);

    MkBrightness brightness() const override;
    bool disableAnimations() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Values set by hand, for tests.
class MkFakePlatformAppearance final : public MkPlatformAppearance {
    Q_OBJECT

public:
    explicit MkFakePlatformAppearance(MkBrightness brightness = MkBrightness::light,
        bool disableAnimations = false, QObject *parent = nullptr);

    MkBrightness brightness() const override { return m_brightness; }
    bool disableAnimations() const override { return m_disableAnimations; }

    void setBrightness(MkBrightness brightness);
    void setDisableAnimations(bool disable);

private:
    MkBrightness m_brightness;
    bool m_disableAnimations;
};
