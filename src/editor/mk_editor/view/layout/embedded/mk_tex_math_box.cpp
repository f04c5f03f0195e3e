/*
 * Measures, lays out and paints one inline formula, or its TeX source while there is no picture to
 * show. Layout and the size queries go through measure(), which asks the typesetter once and keeps
 * the result until setFormula() changes the input or a background answer replaces a pending one.
 * Painting uses the same cached measure, builds an SVG renderer for the ink colour and, on plain
 * pixel devices, keeps the drawn result as an image to copy on later paints. Measure, renderer and
 * image must be renewed together, since the last two do not record which formula they show.
 */
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_box.h"

#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr double kDefaultFontSize = 16;

} // namespace

MkTexMathBox::MkTexMathBox() = default;

MkTexMathBox::~MkTexMathBox() = default;

void MkTexMathBox::setFormula(const QString &tex, const MkTextStyle &style, double textScaleFactor)
{
    // Equal input leaves the cached measure and picture alone, so setting the same formula again
    // costs no layout.
    if (tex == m_tex && style == m_style && textScaleFactor == m_textScaleFactor) {
        return;
    }
    m_tex = tex;
    m_style = style;
    m_textScaleFactor = textScaleFactor;
    m_measure.reset();
    m_renderer.reset();
    // paint() compares the picture's colour, place, area, kind and phase but not its TeX, so a new
    // formula of the same size would show the old picture if this stayed.
    m_picture = QImage();
    markNeedsLayout();
}

void MkTexMathBox::setColor(std::optional<QColor> color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    // Colour does not enter the measure, so a repaint is enough; paint() notices the changed ink
    // and remakes the renderer and the image.
    markNeedsPaint();
}

double MkTexMathBox::emPixels() const
{
    return m_style.fontSize.value_or(kDefaultFontSize) * m_textScaleFactor;
}

QString MkTexMathBox::fallbackText() const
{
    return QLatin1Char('$') + m_tex + QLatin1Char('$');
}

QFont MkTexMathBox::fallbackFont() const
{
    MkTextStyle scaled = m_style;
    // The scale is folded into the font size, so the source grows as the formula would: a style
    // size of 20 at scale 1.5 gives 30.
    scaled.fontSize = emPixels();
    return mkFontFromTextStyle(scaled, QGuiApplication::font());
}

QColor MkTexMathBox::inkColor() const
{
    if (m_color) {
        return *m_color;
    }
    return m_style.color ? QColor::fromRgba(*m_style.color) : QColor(Qt::black);
}

void MkTexMathBox::typesetInBackground(std::function<void()> typeset)
{
    m_onBackgroundTypeset = std::move(typeset);
    // A later call replaces the callback but keeps the handle. measure() takes the handle's
    // presence as the switch to background requests; a measure cached before that stays valid.
    if (!m_backgroundHandle) {
        m_backgroundHandle = std::make_shared<MkTexMathBox *>(this);
    }
}

MkTexMathBox::Measure MkTexMathBox::measureOf(const MkTexMathTypesetter::Typesetting &typesetting,
                                              bool pending) const
{
    Measure measure;
    measure.typesetting = typesetting;
    measure.pending = pending;
    const double em = emPixels();
    if (measure.typesetting) {
        // At em 16 an ex is 8 px, so a picture 5 ex wide, 2 ex high and 0.5 ex deep gives a size
        // of 44 by 16 and a baseline of 12.
        const double ex = measure.typesetting->exPixels(em);
        measure.size = QSizeF(measure.typesetting->widthEx * ex + 2 * kHorizontalPadding,
                              measure.typesetting->heightEx * ex);
        measure.baseline = (measure.typesetting->heightEx - measure.typesetting->depthEx) * ex;
    } else {
        // The source's own text metrics serve for pending and failed formulas alike. They rarely
        // equal the picture's, so an answer that arrives later needs a new layout.
        const QFontMetricsF metrics(fallbackFont());
        measure.size = QSizeF(metrics.horizontalAdvance(fallbackText()) + 2 * kHorizontalPadding,
                              metrics.ascent() + metrics.descent());
        measure.baseline = metrics.ascent();
    }
    return measure;
}

const MkTexMathBox::Measure &MkTexMathBox::measure() const
{
    if (m_measure) {
        return *m_measure;
    }
    const double em = emPixels();
    // Without a handle the call waits for the typesetter, so such a measure is never pending.
    if (!m_backgroundHandle) {
        m_measure = measureOf(MkTexMathTypesetter::instance().typeset(m_tex, em), false);
        return *m_measure;
    }
    // The callback holds the handle weakly, so it finds nothing once the box is gone. It carries
    // the TeX and em as they were asked for, to compare with what the box shows when the answer
    // comes.
    const MkTexMathTypesetter::Lookup lookup = MkTexMathTypesetter::instance().typesetOrRequest(
        m_tex, em,
        [handle = std::weak_ptr<MkTexMathBox *>(m_backgroundHandle), tex = m_tex,
         em](const MkTexMathTypesetter::Typesetting &typesetting) {
            const std::shared_ptr<MkTexMathBox *> box = handle.lock();
            // A box gone, or showing another formula, drops the answer.
            if (box && (*box)->m_tex == tex && (*box)->emPixels() == em) {
                (*box)->takeBackgroundTypesetting(typesetting);
            }
        });
    // A known lookup without a typesetting is final and shows the fallback; only an unknown one is
    // pending.
    m_measure = measureOf(lookup.typesetting, !lookup.known);
    return *m_measure;
}

void MkTexMathBox::takeBackgroundTypesetting(const MkTexMathTypesetter::Typesetting &typesetting)
{
    // Switching to another formula and back can leave two callbacks for the same TeX and em. The
    // first answer settles the measure and the second stops here. An empty measure, as after a
    // style change that keeps both, is filled.
    if (m_measure && !m_measure->pending) {
        return;
    }
    m_measure = measureOf(typesetting, false);
    m_renderer.reset();
    m_picture = QImage();
    markNeedsLayout();
    markNeedsPaint();
    // Runs last, so the callback already sees the new size and baseline.
    if (m_onBackgroundTypeset) {
        m_onBackgroundTypeset();
    }
}

bool MkTexMathBox::isPending() const
{
    return measure().pending;
}

bool MkTexMathBox::isFallback() const
{
    const Measure &measured = measure();
    // Also true when the typesetter failed or was not available, since both give no typesetting.
    return !measured.pending && !measured.typesetting.has_value();
}

QSizeF MkTexMathBox::naturalSize() const
{
    return measure().size;
}

double MkTexMathBox::naturalBaseline() const
{
    return measure().baseline;
}

std::optional<double> MkTexMathBox::alphabeticBaseline() const
{
    if (!hasSize()) {
        return std::nullopt;
    }
    return naturalBaseline();
}

double MkTexMathBox::maxIntrinsicWidth() const
{
    return naturalSize().width();
}

void MkTexMathBox::performLayout()
{
    setSize(constraints().constrain(naturalSize()));
}

void MkTexMathBox::paint(QPainter &painter, QPointF offset)
{
    const Measure &measured = measure();
    const QColor ink = inkColor();
    if (measured.typesetting && (!m_renderer || m_rendererColor != ink)) {
        // The picture draws in `currentColor`, which the SVG renderer does not know.
        QByteArray svg = measured.typesetting->svg;
        // HexRgb leaves out the alpha, which the painter's opacity supplies below: a half
        // transparent red goes into the SVG as #ff0000.
        svg.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
        m_renderer = std::make_unique<QSvgRenderer>(svg);
        m_rendererColor = ink;
    }
    // The renderer exists whenever there is a typesetting, so the second test cannot meet a null
    // pointer. An SVG it rejects is shown as underlined source.
    const bool typeset = measured.typesetting && m_renderer->isValid();
    // The source is underlined while it stands for a formula that does not parse.
    const bool wavy = !typeset && !measured.pending;
    const QSizeF area = measured.size;
    const auto draw = [&](QPainter &into, QPointF at) {
        if (typeset) {
            into.setRenderHint(QPainter::Antialiasing);
            m_renderer->render(&into, QRectF(at.x() + kHorizontalPadding, at.y(),
                                             area.width() - 2 * kHorizontalPadding, area.height()));
        } else {
            paintFallback(into, at, wavy);
        }
    };
    painter.save();
    // Only the picture needs this, also when it is copied from the image; the fallback text is
    // drawn with the ink's own alpha.
    if (typeset && ink.alpha() < 255) {
        painter.setOpacity(painter.opacity() * ink.alphaF());
    }
    // What resetTransform() undoes: a widget's painter may also draw into its window's
    // backing store at an offset, which stays.
    const QTransform device = painter.combinedTransform();
    const QPaintDevice *target = painter.device();
    const int deviceType = target ? target->devType() : 0;
    // With no more than a translation and a pixel ratio of 1, image pixels land one to one on the
    // target. A scaled or rotated view, or another kind of device, is drawn directly.
    if (device.type() <= QTransform::TxTranslate && target && target->devicePixelRatio() == 1
        && (deviceType == QInternal::Widget || deviceType == QInternal::Image
            || deviceType == QInternal::Pixmap)) {
        // Drawn once into an image at the box's place within a pixel, then copied: every frame
        // of a scroll paints the formulas in view, and their paths (or text) cost more to draw.
        // A margin holds what reaches past the box, as an underline's wave.
        constexpr int kMargin = 4;
        const QPointF at = device.map(offset);
        // Rounding down keeps the fraction in 0 to 1 for negative places too. A box at (10.25,
        // 20.5) gives whole (10, 20), within (4.25, 4.5) and corner (6, 16).
        const QPoint whole(int(std::floor(at.x())), int(std::floor(at.y())));
        const QPointF within = at - QPointF(whole) + QPointF(kMargin, kMargin);
        const int kind = typeset ? 0 : (wavy ? 1 : 2);
        const QPoint corner = whole - QPoint(kMargin, kMargin);
        // A wave is a pattern laid from the device's left edge: its phase goes with the column.
        const int phase = wavy ? corner.x() : 0;
        if (m_picture.isNull() || m_pictureColor != ink || m_pictureWithin != within
            || m_pictureArea != area || m_pictureKind != kind || m_picturePhase != phase) {
            // The extra pixel makes room for the fraction: a box 44 wide gets 44 + 8 + 1 = 53
            // columns.
            m_picture = QImage(QSize(int(std::ceil(area.width())) + 2 * kMargin + 1,
                                     int(std::ceil(area.height())) + 2 * kMargin + 1),
                               QImage::Format_ARGB32_Premultiplied);
            m_picture.fill(Qt::transparent);
            QPainter into(&m_picture);
            // Image column 0 is device column `phase`, so the pattern's origin lies that far to
            // the left: with a corner at 37 it sits at -37.
            into.setBrushOrigin(-phase, 0);
            draw(into, within);
            into.end();
            m_pictureColor = ink;
            m_pictureWithin = within;
            m_pictureArea = area;
            m_pictureKind = kind;
            m_picturePhase = phase;
        }
        // The corner is already in device pixels, so the transform must go before the copy;
        // restore() brings it back.
        painter.resetTransform();
        painter.drawImage(corner, m_picture);
    } else {
        draw(painter, offset);
    }
    painter.restore();
}

void MkTexMathBox::paintFallback(QPainter &painter, QPointF origin, bool wavy) const
{
    const QFont font = fallbackFont();
    QTextLayout layout(fallbackText(), font);
    QTextCharFormat format;
    if (wavy) {
        format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        format.setUnderlineColor(inkColor());
    }
    format.setForeground(inkColor());
    layout.setFormats({QTextLayout::FormatRange{0, int(fallbackText().size()), format}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // Wide enough to keep the source on a single line, as measureOf() assumes.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    painter.save();
    painter.setPen(inkColor());
    layout.draw(&painter, origin + QPointF(kHorizontalPadding, 0));
    painter.restore();
}
