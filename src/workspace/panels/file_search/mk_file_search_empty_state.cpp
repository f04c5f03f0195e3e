/*
 * Lays out a centred message for a panel that has nothing to list. The constructor does all the
 * work: it builds the icon, the message and perhaps a button once, and the class has no method to
 * change them, so a different state needs a new widget.
 */
#include "workspace/panels/file_search/mk_file_search_empty_state.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FileSearchEmptyState::FileSearchEmptyState(const QString &iconName, const QString &message,
                                           const QString &actionLabel,
                                           std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_iconName(iconName), m_message(mkPlainTextLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch(1);
    auto *icon = new QLabel(this);
    // Some glyphs ship in the outlined style only.
    const MkMaterialIconStyle style = mkHasMaterialIcon(iconName) ? MkMaterialIconStyle::filled
                                                                  : MkMaterialIconStyle::outlined;
    // The pixmap is rendered once, for the pixel ratio at construction.
    icon->setPixmap(mkMaterialIconPixmap(iconName, 28,
                                         mkTodoMutedColor(MkViewContext::themeOf(parent)),
                                         devicePixelRatioF(), style));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    m_message->setText(message);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    // Both are needed: a label without a callable, or a callable without a label, leaves m_button
    // null.
    if (!actionLabel.isEmpty() && action) {
        layout->addSpacing(12);
        m_button = new QPushButton(mkMaterialIcon(QStringLiteral("folder_open"),
                                                  mkColor(MkViewContext::themeOf(parent)
                                                              .colorScheme.primary)),
                                   actionLabel, this);
        m_button->setObjectName(QStringLiteral("searchEmptyStateAction"));
        m_button->setIconSize(QSize(18, 18));
        m_button->setCursor(Qt::PointingHandCursor);
        // With this widget as the context object, the connection ends when the widget is
        // destroyed.
        connect(m_button, &QPushButton::clicked, this, std::move(action));
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}
