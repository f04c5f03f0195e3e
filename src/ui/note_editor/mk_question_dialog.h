#pragma once

#include <QDialog>

#include <QCoroTask>

class QDialogButtonBox;
class QPushButton;

// A modal question about an open note: the title again as a heading, the message, and a row of
// buttons in the order they are added. Text buttons in the theme's primary colour; the filled
// one is the default and has the focus.
class MkQuestionDialog : public QDialog
{
    Q_OBJECT

protected:
    MkQuestionDialog(const QString &title, const QString &message, QWidget *parent);

    QPushButton *addTextButton(const QString &text);
    QPushButton *addFilledButton(const QString &text);

    // Opens the dialog window-modal without a nested event loop and completes once it closed;
    // false when it went away meanwhile. The caller deletes it.
    static QCoro::Task<bool> openAndWait(QDialog *dialog);

private:
    QPushButton *addButton(const QString &text);

    QDialogButtonBox *m_buttons;
};
