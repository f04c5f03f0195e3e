#include "ui/note_editor/mk_unsaved_changes_dialog.h"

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

MkUnsavedChangesDialog::MkUnsavedChangesDialog(QWidget *parent,
                                               const std::optional<QString> &message)
    : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(texts.uiUnsavedChanges());
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(texts.uiUnsavedChanges(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *question = new QLabel(message.value_or(texts.uiCloseNoteUnsaved()), this);
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(question);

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
    const std::optional<NoteCloseDecision> decision = co_await ask(parent, std::nullopt);
    co_return decision.value_or(NoteCloseDecision::cancel);
}

QCoro::Task<std::optional<NoteCloseDecision>>
MkUnsavedChangesDialog::confirmWithMessage(QWidget *parent, QString message)
{
    co_return co_await ask(parent, std::move(message));
}

QCoro::Task<std::optional<NoteCloseDecision>>
MkUnsavedChangesDialog::ask(QWidget *parent, std::optional<QString> message)
{
    QPointer<MkUnsavedChangesDialog> dialog(new MkUnsavedChangesDialog(parent, message));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<NoteCloseDecision> decision = dialog->decision();
    dialog->deleteLater();
    co_return decision;
}
