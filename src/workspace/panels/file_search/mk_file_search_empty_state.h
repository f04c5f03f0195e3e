#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The body of a search panel when there is nothing to list: an icon, the message and, when both
// are given, an outlined button for the action.
class FileSearchEmptyState : public QWidget
{
    Q_OBJECT

public:
    FileSearchEmptyState(const QString &iconName, const QString &message,
                         const QString &actionLabel, std::function<void()> action,
                         QWidget *parent = nullptr);

    const QString &iconName() const { return m_iconName; }
    QLabel *messageLabel() const { return m_message; }
    // Null without an action.
    QPushButton *actionButton() const { return m_button; }

private:
    QString m_iconName;
    QLabel *m_message;
    QPushButton *m_button = nullptr;
};
