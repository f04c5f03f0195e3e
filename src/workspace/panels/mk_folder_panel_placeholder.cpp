/*
 * Centres an icon over a message by putting equal stretches above and below them. Both setContent
 * and a palette change lead to refreshLook, which renders the icon again in the current theme's
 * colour.
 */
#include "workspace/panels/mk_folder_panel_placeholder.h"

#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

MkFolderPanelPlaceholder::MkFolderPanelPlaceholder(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_message(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_icon->setFixedSize(kIconSize, kIconSize);
    // Plain text keeps a message that holds "<b>" from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignHCenter);
}

void MkFolderPanelPlaceholder::setContent(const QString &iconName, const QString &message)
{
    // Kept because refreshLook needs the name to draw the icon again when the palette changes.
    m_iconName = iconName;
    m_message->setText(message);
    refreshLook();
}

QString MkFolderPanelPlaceholder::message() const
{
    return m_message->text();
}

void MkFolderPanelPlaceholder::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refreshLook();
    }
}

void MkFolderPanelPlaceholder::refreshLook()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // Until setContent gives a name there is nothing to draw, for instance on an early palette
    // change.
    if (!m_iconName.isEmpty()) {
        m_icon->setPixmap(mkMaterialIconPixmap(m_iconName, kIconSize,
                                               mkColor(theme.colorScheme.onSurfaceVariant),
                                               devicePixelRatioF(), MkMaterialIconStyle::outlined));
    }
}
