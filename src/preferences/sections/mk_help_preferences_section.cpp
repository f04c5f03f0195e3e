/*
 * Builds a column of clickable rows from one constant table and fills in their content in a second
 * step. The constructor makes a button for each table entry, holding three empty labels, and
 * connects its click to the matching callback in m_actions. update() then finds the labels by
 * object name and gives them titles, icons and colours, so the rows stay blank until it has run,
 * and a change of language, theme or pixel ratio shows after the next call. Table, titles and
 * m_rows are matched by index alone.
 */
#include "preferences/sections/mk_help_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {

// The action is a pointer to member, not a callback, so one constant table can serve any instance:
// the callback itself is looked up in that instance's m_actions.
struct Row
{
    const char *icon;
    MkMaterialIconStyle style;
    std::function<void()> HelpPreferencesSection::Actions::*action;
    // A divider goes above the row.
    bool dividerAbove;
};

// The order is shared with the titles in update(), so a row added or moved here needs the same
// change there. Index 4, for example, is the "language" icon here and m_websiteLabel there.
const std::array<Row, 9> kRows{{
    {"home", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::openWelcome, false},
    {"rocket_launch", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::openQuickStart, false},
    {"code", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::openMarkdownReference, false},
    {"slideshow", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::showWelcomeTour, false},
    {"language", MkMaterialIconStyle::filled, &HelpPreferencesSection::Actions::openWebsite, true},
    {"email", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::contactSupport, false},
    {"policy", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::openLicenseAgreement, true},
    {"article", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::showThirdPartyLicenses, false},
    {"info", MkMaterialIconStyle::outlined, &HelpPreferencesSection::Actions::showAbout, false},
}};

} // namespace

HelpPreferencesSection::HelpPreferencesSection(Actions actions, QString websiteLabel,
                                               QString supportLabel, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_websiteLabel(std::move(websiteLabel)),
      m_supportLabel(std::move(supportLabel))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Row &row : kRows) {
        // Dividers go into the layout but not into m_rows, which keeps the indexes of m_rows equal
        // to those of kRows. The two flags split the rows into groups of four, two and three.
        if (row.dividerAbove) {
            auto *divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setForegroundRole(QPalette::Mid);
            layout->addWidget(divider);
        }
        auto *button = new QPushButton(this);
        button->setFlat(true);
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        auto *title = new QLabel(button);
        title->setTextFormat(Qt::PlainText);
        // The labels cover the button, so they let the mouse through; otherwise a press on the
        // text or an icon might not reach the button as a click.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // update() looks the labels up by these names, so the strings must stay the same in both
        // places.
        title->setObjectName(QStringLiteral("title"));
        auto *icon = new QLabel(button);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setObjectName(QStringLiteral("icon"));
        auto *chevron = new QLabel(button);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        chevron->setObjectName(QStringLiteral("chevron"));
        auto *line = new QHBoxLayout(button);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(16);
        line->addWidget(icon);
        // The title takes all spare width, which keeps the chevron at the right edge.
        line->addWidget(title, 1);
        line->addWidget(chevron);
        const auto action = row.action;
        // The callback is read from m_actions at the moment of the click, and an empty one makes
        // the row do nothing.
        connect(button, &QPushButton::clicked, this, [this, action] {
            // Copied: the action closes the window this row is in.
            if (const std::function<void()> run = m_actions.*action) {
                run();
            }
        });
        layout->addWidget(button);
        m_rows.append(button);
    }
}

void HelpPreferencesSection::update()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor color = mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant);
    // The website and support labels come from the constructor and are not translated; the other
    // titles are read from the catalogue on each call.
    const std::array<QString, 9> titles{texts.menuWelcome(),
                                        texts.menuQuickStart(),
                                        texts.menuMarkdownReference(),
                                        texts.menuWelcomeTour(),
                                        m_websiteLabel,
                                        m_supportLabel,
                                        texts.aboutLicenseAgreement(),
                                        texts.menuThirdPartyLicenses(),
                                        texts.menuAbout()};
    for (int index = 0; index < m_rows.size(); ++index) {
        QPushButton *button = m_rows.at(index);
        const Row &row = kRows.at(std::size_t(index));
        button->findChild<QLabel *>(QStringLiteral("title"))->setText(titles.at(std::size_t(index)));
        // The button has no text of its own, so assistive tools get the title this way.
        button->setAccessibleName(titles.at(std::size_t(index)));
        button->findChild<QLabel *>(QStringLiteral("icon"))
            ->setPixmap(mkMaterialIconPixmap(QString::fromLatin1(row.icon), 22, color,
                                             devicePixelRatioF(), row.style));
        button->findChild<QLabel *>(QStringLiteral("chevron"))
            ->setPixmap(mkMaterialIconPixmap(QStringLiteral("chevron_right"), 20, color,
                                             devicePixelRatioF()));
    }
}
