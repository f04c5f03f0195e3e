#pragma once

#include "l10n/mk_ui_language.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QWidget>

#include <functional>

class PreferencesSwitchRow;
class QComboBox;
class QGridLayout;
class QLabel;

// Interface language, theme, animations and e-ink mode. It shows what it is given and reports
// every choice; it keeps no value of its own.
class GeneralPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    struct Values
    {
        MkUiLanguage uiLanguage = MkUiLanguage::system;
        MkAppThemeMode themeMode = MkAppThemeMode::system;
        MkMotionMode motionMode = MkMotionMode::system;
        bool eInkModeEnabled = false;
        // The width the three menus share.
        int menuWidth = 260;
    };
    struct Setters
    {
        std::function<void(MkUiLanguage)> setUiLanguage;
        std::function<void(MkAppThemeMode)> setAppThemeMode;
        std::function<void(MkMotionMode)> setMotionMode;
        std::function<void(bool)> setEInkModeEnabled;
    };

    explicit GeneralPreferencesSection(Setters setters, QWidget *parent = nullptr);

    // Shows the values and the catalogue's texts.
    void update(const Values &values);

    QComboBox *languageMenu() const { return m_language; }
    // Made anew whenever the catalogue's locale changes ("theme-de", "motion-de").
    QComboBox *themeMenu() const { return m_theme; }
    QComboBox *motionMenu() const { return m_motion; }
    PreferencesSwitchRow *eInkSwitch() const { return m_eInk; }

private:
    QComboBox *makeThemeMenu(const QString &locale);
    QComboBox *makeMotionMenu(const QString &locale);

    Setters m_setters;
    Values m_values;
    QLabel *m_heading = nullptr;
    QGridLayout *m_menus = nullptr;
    QLabel *m_languageLabel = nullptr;
    QLabel *m_themeLabel = nullptr;
    QLabel *m_motionLabel = nullptr;
    QComboBox *m_language = nullptr;
    QComboBox *m_theme = nullptr;
    QComboBox *m_motion = nullptr;
    PreferencesSwitchRow *m_eInk = nullptr;
};
