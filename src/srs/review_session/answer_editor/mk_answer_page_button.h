#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// One of the answer editor's page buttons in the compact layout: a 40 x 40 tap target with an
// 18 px icon, faded while it has nothing to do.
class AnswerPageButton : public QAbstractButton
{
    Q_OBJECT

public:
    AnswerPageButton(QString iconName, const QString &tooltip, QWidget *parent = nullptr);

    // None disables the button.
    void setAction(std::function<void()> action);
    bool hasAction() const { return bool(m_action); }
    // Told with the pointer's id before an enabled button takes a press.
    void setOnPointerDown(std::function<void(int pointerId)> callback);

    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_iconName;
    std::function<void()> m_action;
    std::function<void(int)> m_onPointerDown;
};
