#include "ui/note_editor/mk_unsaved_changes_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_dialog_parts.h"
#include "ui/mk_filled_button.h"
#include "ui/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

MkUnsavedChangesDialog::MkUnsavedChangesDialog(QWidget *parent) : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(texts.uiUnsavedChanges());
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, texts.uiUnsavedChanges());

    auto *message = new QLabel(texts.uiCloseNoteUnsaved(), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = new QPushButton(texts.uiCancel(), buttons);
    m_discardButton = new QPushButton(texts.uiDontSave(), buttons);
    m_saveButton = new QPushButton(texts.menuSave(), buttons);
    const QColor primary = mkColor(theme.colorScheme.primary);
    mkStyleTextButton(m_cancelButton, primary);
    mkStyleTextButton(m_discardButton, primary);
    mkStyleFilledButton(m_saveButton, primary, mkColor(theme.colorScheme.onPrimary));
    // Added in the order they read; the box must not regroup them by role.
    buttons->addButton(m_cancelButton, QDialogButtonBox::ActionRole);
    buttons->addButton(m_discardButton, QDialogButtonBox::ActionRole);
    buttons->addButton(m_saveButton, QDialogButtonBox::ActionRole);
    m_cancelButton->setAutoDefault(false);
    m_discardButton->setAutoDefault(false);
    m_saveButton->setDefault(true);
    layout->addWidget(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::cancel); });
    connect(m_discardButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::discard); });
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::save); });
    m_saveButton->setFocus(Qt::OtherFocusReason);
}

void MkUnsavedChangesDialog::choose(NoteCloseDecision decision)
{
    m_decision = decision;
    if (decision == NoteCloseDecision::cancel) {
        reject();
    } else {
        accept();
    }
}

QCoro::Task<NoteCloseDecision> MkUnsavedChangesDialog::confirm(QWidget *parent)
{
    QPointer<MkUnsavedChangesDialog> dialog(new MkUnsavedChangesDialog(parent));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return NoteCloseDecision::cancel;
    }
    const NoteCloseDecision decision = dialog->chosen();
    dialog->deleteLater();
    co_return decision;
}
