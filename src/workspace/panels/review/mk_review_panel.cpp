#include "workspace/panels/review/mk_review_panel.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_panel_header.h"

#include <QVBoxLayout>

ReviewPanel::ReviewPanel(QWidget *parent) : QWidget(parent), m_placeholder(new PanelPlaceholder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelRecall());
}

void ReviewPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelRecall());
}
