#pragma once

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QPushButton;

// Asks for the address of an image to insert into a note: one field (focused, with an example
// address as its hint), Cancel and Insert; Enter submits. It closes with the field's text as it
// is, or with no result when cancelled or dismissed; the caller judges a blank text.
class InsertImageUrlDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit InsertImageUrlDialog(QWidget *parent = nullptr);

    // Shows the dialog window-modal and gives its result once it has closed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent);

    const std::optional<QString> &url() const { return m_url; }
    QLineEdit *urlField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *insertButton() const { return m_insertButton; }

private:
    void submit();

    QLineEdit *m_field = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_insertButton = nullptr;
    std::optional<QString> m_url;
};
