/*
 * Builds one switch row for each entry of kMkWorkspacePanels and sets the rows from a list of
 * enabled panels. The constructor creates the widgets without texts; update supplies heading,
 * description, titles and switch positions, so it has to run before the section is shown. A
 * flipped switch passes its panel and new state to the setter, and the section itself records
 * neither.
 */
#include "preferences/sections/mk_workspace_panels_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/mk_view_context.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString panelTitle(const AppLocalizations &texts, MkWorkspacePanel panel)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new panel. The empty string below covers a value outside the listed ones.
    switch (panel) {
    case MkWorkspacePanel::outline:
        return texts.panelOutline();
    case MkWorkspacePanel::recall:
        return texts.panelRecall();
    case MkWorkspacePanel::todo:
        return texts.panelTodo();
    case MkWorkspacePanel::folder:
        return texts.panelFolder();
    case MkWorkspacePanel::files:
        return texts.panelFiles();
    case MkWorkspacePanel::fulltext:
        return texts.panelFulltext();
    }
    return {};
}

} // namespace

WorkspacePanelsPreferencesSection::WorkspacePanelsPreferencesSection(
    std::function<void(MkWorkspacePanel, bool)> setWorkspacePanelEnabled, QWidget *parent)
    : QWidget(parent), m_setEnabled(std::move(setWorkspacePanelEnabled))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_heading = mkPreferencesHeading(this);
    layout->addWidget(m_heading);
    QVBoxLayout *group = mkPreferencesIndentedGroup(layout);
    m_description = mkPreferencesDescription(this);
    group->addWidget(m_description);
    for (MkWorkspacePanel panel : kMkWorkspacePanels) {
        auto *row = new PreferencesSwitchRow(
            [this, panel](bool on) {
                // Calling an empty std::function throws, so without a setter a flip is ignored.
                if (m_setEnabled) {
                    m_setEnabled(panel, on);
                }
            },
            this);
        // The enumerator's numeric value picks the slot; at() throws for a value past the array's
        // end.
        m_switches.at(std::size_t(panel)) = row;
        group->addWidget(row);
    }
}

void WorkspacePanelsPreferencesSection::update(const QList<MkWorkspacePanel> &enabledPanels)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_heading->setText(texts.preferencesCategoryPanels());
    m_description->setText(texts.preferencesPanelsDescription());
    for (MkWorkspacePanel panel : kMkWorkspacePanels) {
        PreferencesSwitchRow *row = panelSwitch(panel);
        row->setTexts(panelTitle(texts, panel), QString());
        row->setOn(enabledPanels.contains(panel));
    }
}
