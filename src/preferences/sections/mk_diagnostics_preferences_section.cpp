/*
 * Shows a description, a heading and one button that asks the owner to open the log folder. The
 * constructor builds the widgets without texts, and update() fills them in, so it has to run once
 * before the page is shown and again after a change of language or theme.
 */
#include "preferences/sections/mk_diagnostics_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DiagnosticsPreferencesSection::DiagnosticsPreferencesSection(std::function<void()> openLogFolder,
                                                             QWidget *parent)
    : QWidget(parent), m_openLogFolder(std::move(openLogFolder))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_description = mkPreferencesDescription(this);
    layout->addWidget(m_description);
    m_heading = mkPreferencesHeading(this);
    layout->addWidget(m_heading);
    QVBoxLayout *group = mkPreferencesIndentedGroup(layout);
    m_logsDescription = mkPreferencesDescription(this);
    group->addWidget(m_logsDescription);
    m_open = new QPushButton(this);
    group->addWidget(m_open, 0, Qt::AlignLeft);
    // The page does not open the folder itself; with an empty callback the click has no effect.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_openLogFolder) {
            m_openLogFolder();
        }
    });
}

void DiagnosticsPreferencesSection::update()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_description->setText(texts.preferencesDiagnosticsDescription());
    m_heading->setText(texts.preferencesLogs());
    m_logsDescription->setText(texts.preferencesLogsDescription());
    m_open->setText(texts.preferencesOpenLogFolder());
    // The icon is drawn in the theme's primary colour at this moment, so a new theme reaches it
    // only through another update().
    m_open->setIcon(mkMaterialIcon(QStringLiteral("folder_open"),
                                   mkColor(MkViewContext::themeOf(this).colorScheme.primary)));
}
