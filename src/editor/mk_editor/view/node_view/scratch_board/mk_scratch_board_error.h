#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QString>

// The box shown in place of a board that cannot be read: its message in 13-pixel text of
// #8A2D2D on #FFF3F3, as wide as it is given, with insets 12 left, 8 top, 12 right, 12 bottom.
class ScratchBoardError : public MkRenderBox
{
public:
    static constexpr double kLeft = 12;
    static constexpr double kTop = 8;
    static constexpr double kRight = 12;
    static constexpr double kBottom = 12;

    explicit ScratchBoardError(QString message = {});

    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    // The height of the box at a width.
    double heightForWidth(double width) const;

    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;

private:
    QString m_message;
};
