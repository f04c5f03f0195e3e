#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// A collapsible section of the touch layout: a header row with its title and an expand-less or
// expand-more icon, which a tap toggles, the contents at full width while open, and a divider.
class MobilePreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    MobilePreferencesSection(std::function<void()> toggle, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // Takes the section's contents.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    QAbstractButton *header() const { return m_header; }

private:
    void refreshIcon();

    std::function<void()> m_toggle;
    bool m_expanded = false;
    QAbstractButton *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_icon = nullptr;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
};
