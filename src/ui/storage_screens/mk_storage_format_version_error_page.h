#pragma once

#include "persistence/mk_storage_format_versions.h"
#include "ui/app/mk_app_environment.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>

class MkCircularProgressIndicator;

class QLabel;
class QPushButton;

// Reports a stored file whose format version this program cannot read, and offers to back it
// up and rebuild it for this version, or to quit. A successful rebuild replaces the page (its
// owner swaps it out); a failed one is shown on the page and may be tried again.
class StorageFormatVersionErrorPage final : public QWidget
{
    Q_OBJECT

public:
    StorageFormatVersionErrorPage(MkUnsupportedStorageFormatVersionException exception,
                                  MkStorageRebuild rebuild, std::function<void()> quit,
                                  QWidget *parent = nullptr);

    // The confirmation's text for the format of the file.
    static QString confirmationText(MkStorageFormat format);

    bool isBusy() const { return m_busy; }
    QPushButton *quitButton() const { return m_quitButton; }
    QPushButton *rebuildButton() const { return m_rebuildButton; }
    // The confirmation dialog while it is open.
    QDialog *confirmationDialog() const { return m_confirmation; }
    // The failure line and text, hidden until a rebuild failed.
    QLabel *failureHeading() const { return m_failureHeading; }
    QLabel *failureText() const { return m_failureText; }

private:
    void confirmAndRebuild();
    QCoro::Task<void> rebuildAfterConfirmation();
    void refresh();

    MkUnsupportedStorageFormatVersionException m_exception;
    MkStorageRebuild m_rebuild;
    bool m_busy = false;
    std::exception_ptr m_failure;

    QLabel *m_failureHeading = nullptr;
    QLabel *m_failureText = nullptr;
    QPushButton *m_quitButton = nullptr;
    QPushButton *m_rebuildButton = nullptr;
    MkCircularProgressIndicator *m_busyIndicator = nullptr;
    QPointer<QDialog> m_confirmation;
};
