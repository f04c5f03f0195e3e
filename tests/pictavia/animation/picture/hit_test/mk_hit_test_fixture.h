/*
 * Turns an SVG string into a mounted AnimatedSvgPictureState with a known box size, so a test can
 * ask what lies under a point. hitTestSvg() wraps a fragment in a root element, the constructor
 * mounts it and sets the box, and at() and targetAt() query it in box pixels.
 */
#pragma once

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <optional>

// A mounted picture of an SVG text in a box of the given size, for hit tests.
class HitTestPicture
{
public:
    explicit HitTestPicture(const QString &svg, QSizeF box = QSizeF(100, 100))
        : m_state(pictureOf(svg))
    {
        m_state.mount();
        m_state.setRenderBoxSize(box);
    }

    AnimatedSvgPictureState &state() { return m_state; }
    EventHitTestResult at(double x, double y) { return m_state.hitTestWithEventModel(QPointF(x, y)); }
    std::optional<QString> targetAt(double x, double y) { return at(x, y).targetId; }
    // Throws rather than returning null, so a mistyped id ends the test with a message. The
    // reference stays valid as long as the document keeps the element.
    SvgNode &node(const char *id)
    {
        const std::shared_ptr<SvgNode> found =
            m_state.document()->root()->findById(QString::fromUtf8(id));
        if (!found) {
            throw std::runtime_error(std::string("no element ") + id);
        }
        return *found;
    }

private:
    // Static, because it runs in the initialiser before m_state exists.
    static AnimatedSvgPicture pictureOf(const QString &svg)
    {
        AnimatedSvgPicture picture;
        picture.source = svg;
        return picture;
    }

    AnimatedSvgPictureState m_state;
};

// A 100 x 100 document whose user space is the box's pixels.
inline QString hitTestSvg(const char *body, const char *rootAttributes = "")
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\" ")
           + QString::fromUtf8(rootAttributes) + QStringLiteral(">") + QString::fromUtf8(body)
           + QStringLiteral("</svg>");
}
