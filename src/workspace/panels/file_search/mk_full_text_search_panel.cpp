#include "workspace/panels/file_search/mk_full_text_search_panel.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_panel_header.h"

#include <QVBoxLayout>

FullTextSearchPanel::FullTextSearchPanel(QWidget *parent) : QWidget(parent), m_placeholder(new PanelPlaceholder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelFulltext());
}

void FullTextSearchPanel::setInputs(Inputs inputs)
{
    m_inputs = inputs;
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelFulltext());
}
