#pragma once

#include "pictavia/svg/mk_f_svg_picture.h"

#include <QAccessibleWidget>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QEnterEvent;
class QMouseEvent;
class QTouchEvent;

// A widget that shows an FSvgPicture: as wide as it is made, as high as the picture asks for
// that width, repainted and laid out again when the picture changes. A picture that plays a
// timeline or runs scripts gets the mouse, hover and touch; the cursor is a pointing hand over
// its links.
class SvgPictureWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SvgPictureWidget(const QString &svg, QWidget *parent = nullptr);

    FSvgPicture &picture() { return *m_picture; }
    const FSvgPicture &picture() const { return *m_picture; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Where the picture is painted: full width, centred in the widget's height.
    QRectF pictureRect() const;
    QPointF pictureLocal(QPointF position) const;
    // A picture without a timeline or scripts leaves the pointer to the views around it.
    void updateInputWiring();
    void updateCursor();
    bool handleTouch(QTouchEvent *event);

    FSvgPicture *m_picture;
    // Between an enter and a leave; a second enter without a leave is not a new entry.
    bool m_pointerInside = false;
};

// What assistive technology learns of a picture widget: the picture's label and hint, as a
// graphic, a button or a link by the picture's role.
class SvgPictureAccessible : public QAccessibleWidget
{
public:
    explicit SvgPictureAccessible(SvgPictureWidget *widget);

    QString text(QAccessible::Text type) const override;
    QAccessible::Role role() const override;

    // Makes the accessible interface of every picture widget; installed once.
    static void installFactory();

private:
    std::optional<SvgPictureSemantics> semantics() const;
};
