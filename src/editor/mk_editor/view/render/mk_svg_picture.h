#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

// An SVG picture made once from its text, drawn centred into boxes and clipped to them. Runs no
// script. A picture may finish loading after it was made; it then calls its repaint callback.
class MkSvgPicture
{
public:
    virtual ~MkSvgPicture() = default;

    // Called whenever the picture must be painted again; none by default.
    virtual void setRepaintCallback(std::function<void()> repaint) { (void)repaint; }

    // False when the text was not a picture; such a picture draws nothing.
    virtual bool isValid() const = 0;
    // The picture's own size (its view box), empty when unknown.
    virtual QSizeF intrinsicSize() const = 0;
    virtual void paint(QPainter &painter, const QRectF &box) const = 0;
    // Drawing stopped at one of the engine's bounds on work or memory in the last paint or
    // load: what a paint shows is incomplete.
    virtual bool isTooComplex() const { return false; }
};

// Makes pictures from SVG text; the composition root hands the application's in (the picture
// engine's). The default draws with Qt's SVG renderer, scaled to fit inside the box, which
// shows neither text nor markers and stays as the tests' stand-in.
class MkSvgPictureFactory
{
public:
    virtual ~MkSvgPictureFactory() = default;

    // `imageFolder`: the only folder whose image files the picture may show (a note's own);
    // none shows no local file.
    virtual std::shared_ptr<MkSvgPicture> parse(const QString &svg, const QString &imageFolder) const = 0;
    std::shared_ptr<MkSvgPicture> parse(const QString &svg) const { return parse(svg, QString()); }

    // Qt's SVG renderer.
    static const MkSvgPictureFactory &qtSvg();
};
