#pragma once

#include "pictavia/svg/mk_f_svg_picture.h"

#include <QAccessibleWidget>
#include <QWidget>

// A widget that shows an FSvgPicture: as wide as it is made, as high as the picture asks for
// that width, repainted and laid out again when the picture changes.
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

private:
    FSvgPicture *m_picture;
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
