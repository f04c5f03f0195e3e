/*
 * Lays out the frame that a question dialog's subclass fills: heading, message and an empty button
 * box, to which the subclass adds its buttons one by one. The subclass then waits in openAndWait,
 * which suspends the calling coroutine until the finished signal.
 */
#include "ui/note_editor/mk_question_dialog.h"

#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

MkQuestionDialog::MkQuestionDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), m_buttons(new QDialogButtonBox(this))
{
    setWindowTitle(title);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);

    auto *text = new QLabel(message, this);
    // Plain text keeps markup characters in a message from being read as HTML.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(m_buttons);
}

QPushButton *MkQuestionDialog::addButton(const QString &text)
{
    auto *button = new QPushButton(text, m_buttons);
    // Added in the order they read; the box must not regroup them by role.
    m_buttons->addButton(button, QDialogButtonBox::ActionRole);
    // Push buttons in a dialog are auto-default, so a focused one would otherwise take Enter from
    // the default button.
    button->setAutoDefault(false);
    return button;
}

QPushButton *MkQuestionDialog::addTextButton(const QString &text)
{
    QPushButton *button = addButton(text);
    mkStyleTextButton(button, mkColor(MkViewContext::themeOf(parentWidget()).colorScheme.primary));
    return button;
}

QPushButton *MkQuestionDialog::addFilledButton(const QString &text)
{
    QPushButton *button = addButton(text);
    const MkThemeData &theme = MkViewContext::themeOf(parentWidget());
    mkStyleFilledButton(button, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    button->setDefault(true);
    button->setFocus(Qt::OtherFocusReason);
    return button;
}

QCoro::Task<bool> MkQuestionDialog::openAndWait(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    // The dialog has to outlive its closing so that the caller can still read the answer from it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    // The guard is null if the dialog was deleted during the wait.
    co_return !guard.isNull();
}
