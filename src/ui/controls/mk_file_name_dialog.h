#pragma once

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QPushButton;

// Asks for a name when a file or cloud item is created or renamed. It closes with the entered
// name trimmed, or with no result when cancelled or dismissed; an empty or unchanged name is
// returned like any other, and the caller judges it.
class FileNameDialog final : public QDialog
{
    Q_OBJECT

public:
    FileNameDialog(const QString &title, const QString &initialName, const QString &confirmLabel,
                   QWidget *parent = nullptr);

    // Shows the dialog modally and gives its result.
    static std::optional<QString> ask(QWidget *parent, const QString &title,
                                      const QString &initialName, const QString &confirmLabel);

    // The same, window-modal without a nested event loop.
    static QCoro::Task<std::optional<QString>> prompt(QWidget *parent, QString title,
                                                      QString initialName, QString confirmLabel);

    // The submitted name once accepted; none otherwise.
    const std::optional<QString> &name() const { return m_name; }

    QLineEdit *nameField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }

private:
    void submit();

    QLineEdit *m_field = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    std::optional<QString> m_name;
};
