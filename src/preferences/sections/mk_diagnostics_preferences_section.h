/*
 * Declares a page with a single action, whose callback is fixed at construction, while update()
 * takes no values because only texts and the icon's colour can change.
 */
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The log folder, for investigating problems.
class DiagnosticsPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    explicit DiagnosticsPreferencesSection(std::function<void()> openLogFolder,
                                           QWidget *parent = nullptr);

    void update();
    QPushButton *openLogFolderButton() const { return m_open; }

private:
    std::function<void()> m_openLogFolder;
    QLabel *m_description = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_logsDescription = nullptr;
    QPushButton *m_open = nullptr;
};
