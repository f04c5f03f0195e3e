/*
 * Turns compiled-in SVG glyphs into tinted pixmaps and icons. A name and style give a resource
 * path, the path gives a cached parsed renderer, and the renderer is drawn into a fresh pixmap and
 * recoloured. Icons keep the shared renderer and a colour in an engine that renders again on each
 * request, while the pixmap function goes through the same steps once.
 */
#include "ui/appearance/mk_material_icon.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

constexpr qreal kDisabledOpacity = 0.38;

// For example, "close" in the outlined style gives ":/icons/material/outlined/close.svg".
QString materialIconPath(const QString &name, MkMaterialIconStyle style)
{
    const QString folder = style == MkMaterialIconStyle::outlined ? QStringLiteral("outlined")
                                                                   : QStringLiteral("filled");
    return QStringLiteral(":/icons/material/%1/%2.svg").arg(folder, name);
}

// One parsed renderer per glyph: icons of the same glyph in many colours share it.
std::shared_ptr<QSvgRenderer> materialIconRenderer(const QString &name, MkMaterialIconStyle style)
{
    // Lives until the program ends. A glyph is inserted only after it has parsed, so a bad name
    // throws again on each request and leaves no entry behind.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString path = materialIconPath(name, style);
    if (const auto found = renderers.constFind(path); found != renderers.constEnd()) {
        return *found;
    }
    if (!QFile::exists(path)) {
        throw MkArgumentException(QStringLiteral("Unknown icon %1").arg(path));
    }
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid()) {
        throw MkArgumentException(QStringLiteral("Unreadable icon %1").arg(path));
    }
    renderers.insert(path, renderer);
    return renderer;
}

// Draws the glyph's shape, then fills it with the colour: the SVGs are black on transparent.
void paintTinted(QSvgRenderer &renderer, QPainter &painter, const QRectF &rect, const QColor &color)
{
    renderer.render(&painter, rect);
    // SourceIn keeps the alpha already in the target and replaces its colour. The target must
    // therefore be transparent around the glyph: over an opaque background the whole rectangle
    // would be filled.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(rect, color);
}

QPixmap renderPixmap(QSvgRenderer &renderer, const QSize &size, qreal ratio, const QColor &color)
{
    // The buffer counts device pixels, while the painter works in logical ones once the ratio is
    // set. A 24 x 24 glyph at ratio 1.5 gets a 36 x 36 buffer and is still drawn into a 24 x 24
    // rectangle.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the tinting relies on the alpha around the glyph
    // being zero.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTinted(renderer, painter, QRectF(QPointF(0, 0), QSizeF(size)), color);
    return pixmap;
}

class MaterialIconEngine final : public QIconEngine
{
public:
    MaterialIconEngine(std::shared_ptr<QSvgRenderer> renderer, QColor color)
        : m_renderer(std::move(renderer)), m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Rendered at the target's own ratio, then drawn as a finished pixmap, so that the tinting
        // never touches what the caller has already painted.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, renderPixmap(*m_renderer, rect.size(), ratio, colorFor(mode)));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return renderPixmap(*m_renderer, size, 1.0, colorFor(mode));
    }

    // `size` counts device pixels here.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        if (scale <= 0) {
            scale = 1;
        }
        // Back to logical pixels, because renderPixmap multiplies by the ratio again: 36 device
        // pixels at scale 1.5 become 24 logical ones and then a 36-pixel buffer.
        return renderPixmap(*m_renderer, (QSizeF(size) / scale).toSize(), scale, colorFor(mode));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine *clone() const override { return new MaterialIconEngine(m_renderer, m_color); }

    QString key() const override { return QStringLiteral("MkMaterialIcon"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            // Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 is drawn
            // at 0.19 when disabled.
            color.setAlphaF(color.alphaF() * kDisabledOpacity);
        }
        return color;
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
    QColor m_color;
};

} // namespace

QIcon mkMaterialIcon(const QString &name, const QColor &color, MkMaterialIconStyle style)
{
    // The renderer is looked up here, so an unknown glyph throws at creation and not during
    // painting. The QIcon takes ownership of the engine.
    return QIcon(new MaterialIconEngine(materialIconRenderer(name, style), color));
}

QPixmap mkMaterialIconPixmap(const QString &name, int size, const QColor &color,
                             qreal devicePixelRatio, MkMaterialIconStyle style)
{
    return renderPixmap(*materialIconRenderer(name, style), QSize(size, size), devicePixelRatio,
                        color);
}

// Checks that the resource exists without parsing it, and never throws.
bool mkHasMaterialIcon(const QString &name, MkMaterialIconStyle style)
{
    return QFile::exists(materialIconPath(name, style));
}
