#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

// Reports a storage migration that failed; the only way on is to quit.
class StorageMigrationErrorApp final : public QWidget
{
    Q_OBJECT

public:
    StorageMigrationErrorApp(const QString &errorText, std::function<void()> quitApp,
                             QWidget *parent = nullptr);

    QPushButton *quitButton() const { return m_quitButton; }

private:
    QPushButton *m_quitButton = nullptr;
};
