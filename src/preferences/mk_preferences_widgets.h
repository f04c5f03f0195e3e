#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The small parts every preferences section is made of: headings, description lines, switches
// with their lines, toggle chips and indented groups. Texts are catalogue texts, still shown as
// plain text.

// Scales a font whether its size is in points or, as the theme gives it, in pixels.
void mkScalePreferencesFont(QFont &font, double factor);

// A bold heading line.
QLabel *mkPreferencesHeading(QWidget *parent = nullptr);
// A wrapping line in the small, muted style under a control.
QLabel *mkPreferencesDescription(QWidget *parent = nullptr);
// A column indented under a heading; its layout takes the group's rows.
QVBoxLayout *mkPreferencesIndentedGroup(QVBoxLayout *parent);

// A painted on/off switch.
class PreferencesSwitch final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PreferencesSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A switch with its title and description line; the whole row toggles it.
class PreferencesSwitchRow final : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesSwitchRow(std::function<void(bool on)> toggled, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &description);
    // Shows the value without reporting it.
    void setOn(bool on);
    bool isOn() const;
    PreferencesSwitch *switchButton() const { return m_switch; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(bool)> m_toggled;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    PreferencesSwitch *m_switch = nullptr;
};

// A checkable chip: its label, with a box icon ticked while selected unless it is a choice
// among others; its outline is stronger and its fill tinted while selected.
class PreferencesChip final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Mark { checkBox, none };

    explicit PreferencesChip(const QString &label, QWidget *parent = nullptr,
                             Mark mark = Mark::checkBox);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Mark m_mark;
};
