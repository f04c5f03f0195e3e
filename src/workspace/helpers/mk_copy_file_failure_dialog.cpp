/*
 * Asks through four buttons what to do about a failed copy and hands the choice to a waiting
 * coroutine. A click stores its answer in m_answer and accepts the dialog; ask() waits for the
 * close, reads the answer and schedules the dialog for deletion. Acceptance therefore means only
 * that a button was pressed, Cancel included, and m_answer tells which.
 */
#include "workspace/helpers/mk_copy_file_failure_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QPointer>
#include <QPushButton>

MkCopyFileFailureDialog::MkCopyFileFailureDialog(const QString &name, const QString &error,
                                                 QWidget *parent)
    : MkQuestionDialog(kTitle, message(name, error), parent)
{
    m_cancelButton = addTextButton(MkViewContext::localizationsOf(parent).uiCancel());
    m_skipAllButton = addTextButton(QStringLiteral("Skip All"));
    m_skipButton = addTextButton(QStringLiteral("Skip"));
    m_retryButton = addFilledButton(QStringLiteral("Retry"));
    // The answer is stored before accept(), because closing ends the wait in ask(), which reads
    // m_answer afterwards.
    const auto answerWith = [this](QPushButton *button, CopyFileFailureDecision answer) {
        connect(button, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            accept();
        });
    };
    answerWith(m_cancelButton, CopyFileFailureDecision::cancel);
    answerWith(m_skipAllButton, CopyFileFailureDecision::skipAll);
    answerWith(m_skipButton, CopyFileFailureDecision::skip);
    answerWith(m_retryButton, CopyFileFailureDecision::retry);
}

QString MkCopyFileFailureDialog::message(const QString &name, const QString &error)
{
    return QStringLiteral("Could not copy \"") + name + QStringLiteral("\".\n\n") + error;
}

QCoro::Task<CopyFileFailureDecision>
MkCopyFileFailureDialog::ask(QWidget *parent, QString name, QString error)
{
    QPointer<MkCopyFileFailureDialog> dialog(new MkCopyFileFailureDialog(name, error, parent));
    // The dialog may be destroyed with its parent during the wait; the QPointer is then null, and
    // the answer is cancel.
    if (!co_await openAndWait(dialog) || !dialog) {
        co_return CopyFileFailureDecision::cancel;
    }
    // A dialog closed without a button was rejected and keeps its cancel.
    const CopyFileFailureDecision answer = dialog->result() == QDialog::Accepted ? dialog->m_answer : CopyFileFailureDecision::cancel;
    dialog->deleteLater();
    co_return answer;
}
