#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A spinning arc for work of unknown length. It stands still (a fixed arc) where animations
// are off.
class MkCircularProgressIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit MkCircularProgressIndicator(int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
    QTimer m_timer;
};
