/*
 * Builds the appearance preferences: menus for language, theme and animations, and the e-ink
 * switch. The constructor makes the language menu and the switch, while the theme and animation
 * menus do not exist until the first update() creates them for the current locale. Menu entries
 * carry enum values as data, which serves both to report a choice through the setters and to
 * select the current one. Choices are reported on activated, which only the user triggers, so
 * update() can select entries without causing a report.
 */
#include "preferences/sections/mk_general_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Each language in its own name, the same under every interface language.
QString languageName(const AppLocalizations &texts, MkUiLanguage language)
{
    // There is no default case, so a compiler that checks enum switches can point out a language
    // added without a name.
    switch (language) {
    case MkUiLanguage::system:
        return texts.preferencesLanguageSystem();
    case MkUiLanguage::english:
        return QStringLiteral("English");
    case MkUiLanguage::chinese:
        return QStringLiteral("简体中文");
    case MkUiLanguage::traditionalChinese:
        return QStringLiteral("繁體中文");
    case MkUiLanguage::japanese:
        return QStringLiteral("日本語");
    case MkUiLanguage::korean:
        return QStringLiteral("한국어");
    case MkUiLanguage::spanish:
        return QStringLiteral("Español");
    case MkUiLanguage::french:
        return QStringLiteral("Français");
    case MkUiLanguage::german:
        return QStringLiteral("Deutsch");
    case MkUiLanguage::brazilianPortuguese:
        return QStringLiteral("Português (Brasil)");
    }
    // Reached for a value outside the listed languages; its entry would be blank.
    return {};
}

// Selects by stored value and not by position, so the order of entries is free. A value without an
// entry gives index -1, which leaves the menu with nothing selected. The blocker keeps listeners
// from hearing of the change.
void selectData(QComboBox *menu, int value)
{
    const QSignalBlocker blocker(menu);
    menu->setCurrentIndex(menu->findData(value));
}

QLabel *menuLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

GeneralPreferencesSection::GeneralPreferencesSection(Setters setters, QWidget *parent)
    : QWidget(parent), m_setters(std::move(setters))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_heading = mkPreferencesHeading(this);
    layout->addWidget(m_heading);
    QVBoxLayout *group = mkPreferencesIndentedGroup(layout);

    m_menus = new QGridLayout;
    m_menus->setContentsMargins(0, 0, 0, 0);
    m_menus->setHorizontalSpacing(16);
    m_menus->setVerticalSpacing(10);
    // Column 2 holds no widget and takes the spare width, so labels and menus stay together at the
    // left.
    m_menus->setColumnStretch(2, 1);
    m_languageLabel = menuLabel(this);
    m_themeLabel = menuLabel(this);
    m_motionLabel = menuLabel(this);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    // The entries start without text, as names are written in update(); the enum value in the data
    // identifies each one.
    for (MkUiLanguage language : mkUiLanguages()) {
        m_language->addItem(QString(), int(language));
    }
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_setters.setUiLanguage) {
            return;
        }
        m_setters.setUiLanguage(MkUiLanguage(m_language->itemData(index).toInt()));
    });
    m_menus->addWidget(m_languageLabel, 0, 0);
    m_menus->addWidget(m_language, 0, 1);
    // Column 1 of rows 1 and 2 stays empty here and is filled by update() with the theme and
    // animation menus.
    m_menus->addWidget(m_themeLabel, 1, 0);
    m_menus->addWidget(m_motionLabel, 2, 0);
    group->addLayout(m_menus);

    m_eInk = new PreferencesSwitchRow(
        [this](bool on) {
            if (m_setters.setEInkModeEnabled) {
                m_setters.setEInkModeEnabled(on);
            }
        },
        this);
    group->addWidget(m_eInk);
}

// Makes a menu with its texts already in the current language. The locale becomes part of its
// object name, which update() reads to tell whether the menu still fits.
QComboBox *GeneralPreferencesSection::makeThemeMenu(const QString &locale)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    auto *menu = new QComboBox(this);
    menu->setObjectName(QStringLiteral("theme-") + locale);
    menu->addItem(texts.preferencesLanguageSystem(), int(MkAppThemeMode::system));
    menu->addItem(texts.uiLight(), int(MkAppThemeMode::light));
    menu->addItem(texts.uiBlack(), int(MkAppThemeMode::black));
    // The lambda holds the menu it was made for and not m_theme, which is assigned only after this
    // method returns and later points to a successor.
    connect(menu, &QComboBox::activated, this, [this, menu](int index) {
        if (index < 0 || !m_setters.setAppThemeMode) {
            return;
        }
        m_setters.setAppThemeMode(MkAppThemeMode(menu->itemData(index).toInt()));
    });
    return menu;
}

// Works like makeThemeMenu(), with its own name prefix, entries and setter.
QComboBox *GeneralPreferencesSection::makeMotionMenu(const QString &locale)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    auto *menu = new QComboBox(this);
    menu->setObjectName(QStringLiteral("motion-") + locale);
    menu->addItem(texts.preferencesAnimationsSystem(), int(MkMotionMode::system));
    menu->addItem(texts.preferencesAnimationsEnabled(), int(MkMotionMode::enabled));
    menu->addItem(texts.preferencesAnimationsDisabled(), int(MkMotionMode::disabled));
    connect(menu, &QComboBox::activated, this, [this, menu](int index) {
        if (index < 0 || !m_setters.setMotionMode) {
            return;
        }
        m_setters.setMotionMode(MkMotionMode(menu->itemData(index).toInt()));
    });
    return menu;
}

void GeneralPreferencesSection::update(const Values &values)
{
    m_values = values;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QString locale = texts.localeName();
    m_heading->setText(texts.preferencesAppearance());
    m_languageLabel->setText(texts.preferencesLanguage());
    m_themeLabel->setText(texts.uiTheme());
    m_motionLabel->setText(texts.preferencesAnimations());
    // The language menu is kept across locales; rewriting its texts is enough, and in practice
    // only the entry for the system language is translated.
    for (int index = 0; index < m_language->count(); ++index) {
        m_language->setItemText(index,
                                languageName(texts, MkUiLanguage(m_language->itemData(index).toInt())));
    }
    // The two menus whose entries are translated are made again for a new locale, so their
    // entries read in the new language at once.
    if (m_theme == nullptr || m_theme->objectName() != QStringLiteral("theme-") + locale) {
        QComboBox *menu = makeThemeMenu(locale);
        if (m_theme != nullptr) {
            // deleteLater() leaves the old menu alive until control returns to the event loop,
            // which matters if this update was set off by a signal still being delivered. Hiding
            // it at once keeps it from showing in the same cell as its successor.
            m_theme->hide();
            m_theme->deleteLater();
        }
        m_theme = menu;
        m_menus->addWidget(m_theme, 1, 1);
    }
    if (m_motion == nullptr || m_motion->objectName() != QStringLiteral("motion-") + locale) {
        QComboBox *menu = makeMotionMenu(locale);
        if (m_motion != nullptr) {
            m_motion->hide();
            m_motion->deleteLater();
        }
        m_motion = menu;
        m_menus->addWidget(m_motion, 2, 1);
    }
    // Has to come after both menus are made, since they are null before the first update() and a
    // replacement starts without the fixed width.
    for (QComboBox *menu : {m_language, m_theme, m_motion}) {
        menu->setFixedWidth(values.menuWidth);
    }
    selectData(m_language, int(values.uiLanguage));
    // A newly made menu stands on its first entry, so the selection is restored from the values on
    // each update.
    selectData(m_theme, int(values.themeMode));
    selectData(m_motion, int(values.motionMode));
    m_eInk->setTexts(texts.preferencesEInkMode(), texts.preferencesEInkModeDescription());
    // setOn() shows the value without reporting it, so the e-ink setter is not called from here.
    m_eInk->setOn(values.eInkModeEnabled);
}
