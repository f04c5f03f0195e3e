/*
 * Declares a widget whose input is the full list of enabled panels and whose output is one setter
 * call per flipped switch.
 */
#pragma once

#include "config/mk_workspace_panel.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class PreferencesSwitchRow;
class QLabel;

// Which side panels the workspace offers: one switch per panel, on while the panel is enabled.
class WorkspacePanelsPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    explicit WorkspacePanelsPreferencesSection(
        std::function<void(MkWorkspacePanel, bool on)> setWorkspacePanelEnabled,
        QWidget *parent = nullptr);

    void update(const QList<MkWorkspacePanel> &enabledPanels);

    // Throws std::out_of_range for a panel value above 5.
    PreferencesSwitchRow *panelSwitch(MkWorkspacePanel panel) const
    {
        return m_switches.at(std::size_t(panel));
    }

private:
    std::function<void(MkWorkspacePanel, bool)> m_setEnabled;
    QLabel *m_heading = nullptr;
    QLabel *m_description = nullptr;
    // Indexed by the panel's numeric value, not by display order, so a panel with the value 6
    // needs a larger array.
    std::array<PreferencesSwitchRow *, 6> m_switches{};
};
