#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One of the four side-by-side rating cells of the question box's rating side: a fill of its
// rating's colour with the days until the card would be due again in its lower right corner. A
// click calls `onTap`, a right click `onSecondaryTap` (only "again" has one); a press that became
// a drag is the question box's, never a click.
class ReviewRatingZone final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        QColor color;
        std::function<void()> onTap;
        std::function<void()> onSecondaryTap;
        // Applied to `color`.
        double opacity = 1.0;
        // Relative width in the row.
        int flex = 1;
        std::optional<QString> label;
    };

    explicit ReviewRatingZone(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Set by the question box when the press it sees turns into a drag: the release is then no
    // click.
    void cancelClick() { m_pressedButton = Qt::NoButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Inputs m_inputs;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
};
