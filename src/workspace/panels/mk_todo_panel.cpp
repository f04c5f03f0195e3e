#include "workspace/panels/mk_todo_panel.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_panel_header.h"

#include <QVBoxLayout>

TodoPanel::TodoPanel(QWidget *parent) : QWidget(parent), m_placeholder(new PanelPlaceholder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelTodo());
}

void TodoPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_placeholder->setTitle(MkViewContext::localizationsOf(this).panelTodo());
}
