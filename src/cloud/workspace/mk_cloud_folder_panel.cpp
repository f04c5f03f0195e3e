#include "cloud/workspace/mk_cloud_folder_panel.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_panel_header.h"

#include <QVBoxLayout>

MkCloudFolderPanel::MkCloudFolderPanel(QWidget *parent)
    : QWidget(parent), m_placeholder(new PanelPlaceholder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelFolder());
    m_placeholder->header()->addHelpButton([this](QWidget *anchor) {
        if (m_inputs.openHelp) {
            mkAwaitAndLog(QStringLiteral("cloud"), QStringLiteral("Could not open the help menu"),
                          m_inputs.openHelp(anchor));
        }
    });
}

void MkCloudFolderPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelFolder());
}
