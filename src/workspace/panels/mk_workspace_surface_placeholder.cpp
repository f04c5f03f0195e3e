/*
 * Shows a centred title with an optional close button above it. Both the title text and the icon
 * colour come from the view context, so one refresh routine sets them at construction and again
 * whenever that context reports a change. The close button stays hidden until a close callback is
 * handed over.
 */
#include "workspace/panels/mk_workspace_surface_placeholder.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// The title is kept as a function and not as text, so it can be asked again after a language
// change. It is called without a check, so it must not be empty.
MkWorkspaceSurfacePlaceholder::MkWorkspaceSurfacePlaceholder(Title title, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_label(new QLabel(this)),
      m_close(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    m_close->setObjectName(QStringLiteral("surfacePlaceholderClose"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(20, 20));
    m_close->setVisible(false);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
    top->addWidget(m_close);
    layout->addLayout(top);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(22);
    m_label->setFont(font);
    layout->addWidget(m_label, 1);
    // The context is looked up only here; when there is none, the call below fills in the title
    // once and nothing refreshes it later.
    if (MkViewContext *context = MkViewContext::of(this)) {
        connect(context, &MkViewContext::changed, this, [this] { retranslate(); });
    }
    retranslate();
}

QString MkWorkspaceSurfacePlaceholder::title() const
{
    return m_label->text();
}

void MkWorkspaceSurfacePlaceholder::setOnClose(std::function<void()> onClose)
{
    m_onClose = std::move(onClose);
    // Visibility is read from the member, because the parameter has already been moved from.
    m_close->setVisible(static_cast<bool>(m_onClose));
}

// The icon is made anew along with the text because its colour is fixed when it is created.
void MkWorkspaceSurfacePlaceholder::retranslate()
{
    m_label->setText(m_title(MkViewContext::localizationsOf(this)));
    m_close->setIcon(mkMaterialIcon(QStringLiteral("close"),
                                    mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant)));
}
