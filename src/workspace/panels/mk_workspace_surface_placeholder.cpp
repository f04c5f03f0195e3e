#include "workspace/panels/mk_workspace_surface_placeholder.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QLabel>
#include <QVBoxLayout>

MkWorkspaceSurfacePlaceholder::MkWorkspaceSurfacePlaceholder(Title title, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(22);
    m_label->setFont(font);
    layout->addWidget(m_label);
    if (MkViewContext *context = MkViewContext::of(this)) {
        connect(context, &MkViewContext::changed, this, [this] { retranslate(); });
    }
    retranslate();
}

QString MkWorkspaceSurfacePlaceholder::title() const
{
    return m_label->text();
}

void MkWorkspaceSurfacePlaceholder::retranslate()
{
    m_label->setText(m_title(MkViewContext::localizationsOf(this)));
}
