#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The title row at the top of a side panel; panels add their own buttons after the title.
class PanelHeader final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 32;

    explicit PanelHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    // Appends a widget at the row's end, after the title.
    void addTrailing(QWidget *widget);
    // Appends the help button, which runs `onHelp` with itself as the anchor of the help menu.
    QToolButton *addHelpButton(std::function<void(QWidget *anchor)> onHelp);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    QHBoxLayout *m_layout;
    QLabel *m_title;
    QToolButton *m_helpButton = nullptr;
};

// A 28-pixel icon button for a panel's header row, with an 18-pixel icon.
QToolButton *mkPanelHeaderButton(QWidget *parent);

// The body of a side panel whose content is not built yet: its header with the title, and an
// empty area below it.
class PanelPlaceholder final : public QWidget
{
    Q_OBJECT

public:
    explicit PanelPlaceholder(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    PanelHeader *header() const { return m_header; }

private:
    PanelHeader *m_header;
};
