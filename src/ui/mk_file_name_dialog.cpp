/*
 * Asks for a file name in a modal dialog with one text field. ask runs the dialog and blocks until
 * it closes; the confirm button and Enter in the field both lead to submit, which stores the
 * trimmed text before accepting. ask then reads that stored name, or returns nothing when the
 * dialog was dismissed.
 */
#include "ui/mk_file_name_dialog.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "ui/mk_dialog_heading.h"
#include "ui/mk_filled_button.h"
#include "ui/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FileNameDialog::FileNameDialog(const QString &title, const QString &initialName,
                               const QString &confirmLabel, QWidget *parent)
    : QDialog(parent)
{
    // Texts and colours are looked up through the parent, since the dialog itself is still being
    // built.
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(title);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mkDialogHeading(title, this));

    auto *label = new QLabel(texts.uiName(), this);
    // Plain text keeps Qt from reading markup into the label.
    label->setTextFormat(Qt::PlainText);
    m_field = new QLineEdit(initialName, this);
    label->setBuddy(m_field);
    layout->addWidget(label);
    layout->addWidget(m_field);

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = new QPushButton(texts.uiCancel(), buttons);
    m_confirmButton = new QPushButton(confirmLabel, buttons);
    mkStyleTextButton(m_cancelButton, mkColor(theme.colorScheme.primary));
    mkStyleFilledButton(m_confirmButton, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    buttons->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
    buttons->addButton(m_confirmButton, QDialogButtonBox::AcceptRole);
    // Enter in the field submits through returnPressed; no default button may also fire.
    m_cancelButton->setAutoDefault(false);
    m_confirmButton->setAutoDefault(false);
    layout->addWidget(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmButton, &QPushButton::clicked, this, &FileNameDialog::submit);
    connect(m_field, &QLineEdit::returnPressed, this, &FileNameDialog::submit);
    m_field->setFocus(Qt::OtherFocusReason);
}

// No value means the dialog was cancelled. An empty string is a different answer: the user
// confirmed with a blank field.
std::optional<QString> FileNameDialog::ask(QWidget *parent, const QString &title,
                                           const QString &initialName, const QString &confirmLabel)
{
    FileNameDialog dialog(title, initialName, confirmLabel, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.name();
}

void FileNameDialog::submit()
{
    // The name is set before accept() ends exec(), so ask finds it ready. Nothing is validated
    // here; an empty name is accepted as well, and judging it is left to the caller.
    m_name = mkTrim(m_field->text());
    accept();
}
