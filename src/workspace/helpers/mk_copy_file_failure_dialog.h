#pragma once

#include "ui/note_editor/mk_question_dialog.h"

class QPushButton;

// The user's answer to a file that could not be copied.
enum class CopyFileFailureDecision
{
    retry,
    skip,
    skipAll,
    cancel,
};

// Asks what to do about a file that a paste could not copy: `Could not copy "<name>".`, an
// empty line and the error, under the title "Could not copy file"; the buttons Cancel, "Skip
// All", "Skip" and the filled "Retry". Closing it counts as Cancel.
class MkCopyFileFailureDialog final : public MkQuestionDialog
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Could not copy file");

    MkCopyFileFailureDialog(const QString &name, const QString &error, QWidget *parent = nullptr);

    static QString message(const QString &name, const QString &error);
    // Shows the dialog window-modal over `parent` without a nested event loop.
    static QCoro::Task<CopyFileFailureDecision> ask(QWidget *parent, QString name, QString error);

    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *skipAllButton() const { return m_skipAllButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    QPushButton *retryButton() const { return m_retryButton; }

private:
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_skipAllButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_retryButton = nullptr;
    CopyFileFailureDecision m_answer = CopyFileFailureDecision::cancel;
};
