#pragma once

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <memory>

// A parsed document and a painter over it, for asking the clip and mask readers directly.
struct MkSvgClipMaskFixture
{
    explicit MkSvgClipMaskFixture(const QString &svg, AnimatedSvgPainter::ImageMap images = {})
        : document(std::make_shared<SvgDocument>(SvgParser::parse(svg))),
          painter(document, std::move(images), {}, {}, std::nullopt, false)
    {
    }

    SvgNode &node(const QString &id) const
    {
        const std::shared_ptr<SvgNode> found = document->root()->findById(id);
        if (!found) {
            throw std::runtime_error("no element with the id " + id.toStdString());
        }
        return *found;
    }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

// Keeps every path clip with its anti-aliasing.
class MkSvgClipRecordingCanvas : public MkRecordingSvgCanvas
{
public:
    void clipPath(const QPainterPath &path, bool antiAlias = true) override
    {
        pathClips.append({path, antiAlias});
        MkRecordingSvgCanvas::clipPath(path, antiAlias);
    }
    QList<std::pair<QPainterPath, bool>> pathClips;
};

// Paints the document through the QPainter canvas into a transparent image of its viewBox size.
inline QImage mkSvgClipMaskRender(const QString &svg, int width = 100, int height = 100)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    AnimatedSvgPainter(std::make_shared<SvgDocument>(SvgParser::parse(svg)), {}, {}, {}, std::nullopt, false)
        .paint(canvas, QSizeF(width, height));
    target.end();
    return image;
}
