#include "ui/note_editor/mk_discard_editor_changes_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_filled_button.h"
#include "ui/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

MkDiscardEditorChangesDialog::MkDiscardEditorChangesDialog(QWidget *parent) : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(texts.uiDiscardEditorChanges());
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(texts.uiDiscardEditorChanges(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *message = new QLabel(texts.uiReloadDiscardBody(), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = new QPushButton(texts.uiCancel(), buttons);
    m_reloadButton = new QPushButton(texts.uiReload(), buttons);
    const QColor primary = mkColor(theme.colorScheme.primary);
    mkStyleTextButton(m_cancelButton, primary);
    mkStyleFilledButton(m_reloadButton, primary, mkColor(theme.colorScheme.onPrimary));
    // Added in the order they read; the box must not regroup them by role.
    buttons->addButton(m_cancelButton, QDialogButtonBox::ActionRole);
    buttons->addButton(m_reloadButton, QDialogButtonBox::ActionRole);
    m_cancelButton->setAutoDefault(false);
    m_reloadButton->setDefault(true);
    layout->addWidget(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reloadButton, &QPushButton::clicked, this, &QDialog::accept);
    m_reloadButton->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> MkDiscardEditorChangesDialog::confirm(QWidget *parent)
{
    QPointer<MkDiscardEditorChangesDialog> dialog(new MkDiscardEditorChangesDialog(parent));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}
