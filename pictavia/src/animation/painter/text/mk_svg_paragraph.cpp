/*
 * Sets one line of text as a filled outline and paints it with its shadows and decoration lines.
 * The constructor does the measuring and shaping: it lays the text out with Qt for its metrics,
 * then tries to shape it with the resolved face, and falls back to the layout's own glyphs if that
 * fails. Outline, width, ascent and descent are all kept relative to the paragraph's top left,
 * with the baseline at m_ascent. Painting only reads these members, derives the decorations from
 * them and moves everything to the requested place.
 */
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph_shaping.h"

#include <QFontMetricsF>
#include <QHash>
#include <QGlyphRun>
#include <QImage>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Fonts are resolved for a device of exactly 96 dots per inch, whatever the screen says, so a
// size in points keeps the pixel size's fraction (QFont's pixel sizes are whole).
const QImage &layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 3780 dots per metre × 0.0254 is 96.012, which Qt rounds to 96 dots per inch.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

// The area of one decoration line centred on y, in the line style.
QPainterPath decorationLine(double width, double y, double thickness, const QString &style)
{
    QPainterPath path;
    // Written as negations so that NaN is turned away along with zero and negative sizes.
    if (!(width > 0) || !(thickness > 0)) {
        return path;
    }
    const double top = y - thickness / 2;
    if (style == QLatin1String("double")) {
        // The two lines leave a gap of one thickness centred on y: with y 10 and thickness 2 they
        // cover 7 to 9 and 11 to 13.
        path.addRect(QRectF(0, top - thickness, width, thickness));
        path.addRect(QRectF(0, top + thickness, width, thickness));
    } else if (style == QLatin1String("dotted") || style == QLatin1String("dashed")) {
        const bool dotted = style == QLatin1String("dotted");
        const double on = dotted ? thickness : 3 * thickness;
        const double period = on + (dotted ? thickness : 2 * thickness);
        // A hostile thickness far below the width would make millions of dashes.
        const double step = std::max(period, width / 10000);
        for (double x = 0; x < width; x += step) {
            // The last dash is cut at the width. Dashed, with thickness 1 and width 12, gives 0 to
            // 3, 5 to 8 and 10 to 12.
            path.addRect(QRectF(x, top, std::min(on, width - x), thickness));
        }
    } else if (style == QLatin1String("wavy")) {
        const double wavelength = std::max(4 * thickness, width / 10000);
        QPainterPath wave(QPointF(0, y));
        for (double x = 0; x < width; x += wavelength / 2) {
            const double end = std::min(x + wavelength / 2, width);
            const double crest = (int(x / (wavelength / 2)) % 2 == 0 ? -thickness : thickness);
            // A quadratic curve rises half as far as its control point, so a control point two
            // thicknesses from y puts the crest one thickness away. Each step draws half a wave,
            // and the sign of the crest alternates between them.
            wave.quadTo(QPointF((x + end) / 2, y + 2 * crest), QPointF(end, y));
        }
        QPainterPathStroker stroker;
        stroker.setWidth(thickness);
        // Flat caps keep the stroke from reaching out past its two end points.
        stroker.setCapStyle(Qt::FlatCap);
        path = stroker.createStroke(wave);
    } else {
        path.addRect(QRectF(0, top, width, thickness));
    }
    return path;
}

// Where the font itself puts its lines: the post table's underline, the OS/2 table's
// strike-out; Qt's own metrics guess both from the size.
struct DecorationMetrics
{
    // Up from the baseline to the top of an overline, in pixels like the other fields.
    double ascent = 0;
    // Down from the baseline to the line's centre.
    double underlineOffset = 0;
    double underlineThickness = 1;
    // Up from the baseline to the line's centre.
    double strikeOutOffset = 0;
    double strikeOutThickness = 1;
};

qint16 bigEndianInt16(const QByteArray &table, qsizetype at)
{
    // Going through quint8 keeps a byte above 0x7F from extending its sign into the other one: FF
    // 9C reads as 0xFF9C, which is -100. The caller must have checked that both bytes exist.
    return qint16(quint16(quint8(table.at(at))) << 8 | quint8(table.at(at + 1)));
}

// Starts from Qt's metrics and replaces each line's pair of values only if the font's table is
// long enough and gives a positive thickness. A font without usable tables therefore still gets
// complete metrics.
DecorationMetrics decorationMetrics(const QFont &font)
{
    const QFontMetricsF fallback(font, &layoutDevice());
    DecorationMetrics metrics;
    metrics.ascent = fallback.ascent();
    metrics.underlineOffset = fallback.underlinePos();
    metrics.underlineThickness = fallback.lineWidth();
    metrics.strikeOutOffset = fallback.strikeOutPos();
    metrics.strikeOutThickness = fallback.lineWidth();
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.unitsPerEm() <= 0) {
        return metrics;
    }
    // Pixels per font unit: a face of 1000 units per em at 20 pixels gives 0.02.
    const double scale = raw.pixelSize() / raw.unitsPerEm();
    if (const QByteArray post = raw.fontTable("post"); post.size() >= 12) {
        // underlinePosition is the line's top, negative below the baseline.
        const qint16 position = bigEndianInt16(post, 8);
        const qint16 thickness = bigEndianInt16(post, 10);
        if (thickness > 0) {
            metrics.underlineThickness = thickness * scale;
            // Negating the position turns the upward font axis into an offset down, and half the
            // thickness leads from the top edge to the centre. Position -100 and thickness 50 at
            // scale 0.02 give 2 + 0.5 = 2.5 pixels.
            metrics.underlineOffset = -position * scale + metrics.underlineThickness / 2;
        }
    }
    // The two values read occupy bytes 26 to 29, hence the least size of 30.
    if (const QByteArray os2 = raw.fontTable("OS/2"); os2.size() >= 30) {
        const qint16 size = bigEndianInt16(os2, 26);
        const qint16 position = bigEndianInt16(os2, 28);
        if (size > 0) {
            metrics.strikeOutThickness = size * scale;
            metrics.strikeOutOffset = position * scale + metrics.strikeOutThickness / 2;
        }
    }
    return metrics;
}

// Qt sets the face to its design size for every outline it reads and back, which reruns the
// font's hinting program each time: outlines are kept per face, size and glyph. The faces are
// held, so a face's engine outlives its entry; past the limit the set starts afresh. The path
// is valid until the next call.
const QPainterPath &paragraphGlyphPath(const QRawFont &font, quint32 glyph)
{
    constexpr qsizetype kGlyphLimit = 8192;
    thread_local QHash<QRawFont, QHash<quint32, QPainterPath>> outlines;
    thread_local qsizetype glyphCount = 0;
    // Clearing happens before the lookup, so the reference returned at the end always points into
    // the current set. The count runs over all faces together, and each thread has its own cache,
    // which needs no lock.
    if (glyphCount > kGlyphLimit) {
        outlines.clear();
        glyphCount = 0;
    }
    auto face = outlines.find(font);
    if (face == outlines.end()) {
        face = outlines.insert(font, {});
    }
    auto found = face->constFind(glyph);
    if (found == face->cend()) {
        ++glyphCount;
        found = face->insert(glyph, font.pathForGlyph(glyph));
    }
    return *found;
}

// A shadow's blur: a Gaussian of deviation σ = blur radius ÷ 2 in user space, approximated by
// three box blurs of the same width along each axis.
class ShadowBlurFilter : public SvgImageFilter
{
public:
    explicit ShadowBlurFilter(double deviation) : m_deviation(deviation) {}

    double deviation() const { return m_deviation; }

    void apply(QImage &layer, const QTransform &userToLayer) const override
    {
        // The root of the determinant is the mean scale of the transform: stretching by 2 one way
        // and 8 the other gives 4. A degenerate transform falls back to 1 below.
        const double scale = std::sqrt(std::abs(userToLayer.determinant()));
        const double deviation = m_deviation * (scale > 0 ? scale : 1);
        // The box width whose triple pass has the Gaussian's deviation.
        const int radius = int(std::floor(deviation * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)) / 2;
        // A deviation of 2 layer pixels gives 3.76 + 0.5, floored to 4 and halved to radius 2, a
        // window of 5 pixels. Below about 0.8 pixels the radius is 0 and the layer stays sharp.
        if (radius < 1 || layer.isNull()) {
            return;
        }
        // The blur reads pixels as 32-bit QRgb values and averages the channels separately. That
        // needs premultiplied colour, or clear pixels would bleed their hidden colour into the
        // edges.
        if (layer.format() != QImage::Format_ARGB32_Premultiplied) {
            layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(layer, radius, true);
            boxBlur(layer, radius, false);
        }
    }

private:
    // Averages each row or column over a sliding window, in time that does not depend on the
    // radius, and writes the result back in place.
    static void boxBlur(QImage &image, int radius, bool horizontal)
    {
        const int lines = horizontal ? image.height() : image.width();
        const int length = horizontal ? image.width() : image.height();
        // Counted in pixels, not bytes, because it steps a QRgb pointer from row to row.
        const qsizetype stride = image.bytesPerLine() / 4;
        auto *pixels = reinterpret_cast<QRgb *>(image.bits());
        const int window = 2 * radius + 1;
        // A copy of the source line is needed, since the window still reads pixels whose places in
        // the image have already been overwritten.
        QList<QRgb> line(length);
        for (int lineIndex = 0; lineIndex < lines; ++lineIndex) {
            QRgb *first = horizontal ? pixels + lineIndex * stride : pixels + lineIndex;
            const qsizetype step = horizontal ? 1 : stride;
            for (int index = 0; index < length; ++index) {
                line[index] = first[index * step];
            }
            // Running sums of the four channels over the window; outside the image is clear.
            int sums[4] = {0, 0, 0, 0};
            const auto add = [&](int index, int sign) {
                if (index < 0 || index >= length) {
                    return;
                }
                const QRgb pixel = line.at(index);
                sums[0] += sign * qAlpha(pixel);
                sums[1] += sign * qRed(pixel);
                sums[2] += sign * qGreen(pixel);
                sums[3] += sign * qBlue(pixel);
            };
            // Primes the sums one pixel short of a full window. With radius 2 they hold -2 to 1;
            // the loop below adds 2, writes pixel 0, then drops -2 before moving on.
            for (int index = -radius; index < radius; ++index) {
                add(index, 1);
            }
            for (int index = 0; index < length; ++index) {
                add(index + radius, 1);
                // The divisor stays the full window at the borders too, so the ink fades there as
                // if clear pixels lay beyond. Since no colour sum exceeds the alpha sum, the
                // truncated results remain valid premultiplied colour.
                first[index * step] = qRgba(sums[1] / window, sums[2] / window,
                                            sums[3] / window, sums[0] / window);
                add(index - radius, -1);
            }
        }
    }

    // In user space; apply scales it to the pixels of the layer.
    double m_deviation;
};

} // namespace

const QImage &svgTextLayoutDevice()
{
    return layoutDevice();
}

// The returned line refers to the layout's data, so the layout must outlive it. Callers must test
// isValid() before using the line.
QTextLine svgLayOutSingleLine(QTextLayout &layout, std::optional<Qt::LayoutDirection> direction)
{
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    if (direction) {
        option.setTextDirection(*direction);
    }
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // Far wider than the text is expected to be; with wrapping off, the real extent is read
        // from naturalTextWidth().
        line.setLineWidth(1000000);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

QFont svgParagraphFont(const MkSvgParagraph::Style &style)
{
    QFont font;
    if (!style.families.isEmpty()) {
        font.setFamilies(style.families);
    }
    // Pixels become points, 16 giving 12, which the 96-dpi layout device turns back into 16
    // pixels. The clamp keeps the size positive, as QFont requires.
    font.setPointSizeF(std::clamp(style.fontSize, 0.01, 100000.0) * 72.0 / 96.0);
    font.setWeight(QFont::Weight(std::clamp(style.fontWeight, 100, 900)));
    font.setItalic(style.italic);
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    font.setWordSpacing(style.wordSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Kerning is the one feature the layout itself can switch.
    for (const SvgFontFeature &feature : style.features) {
        if (feature.tag == QLatin1String("kern")) {
            font.setKerning(feature.value != 0);
        }
    }
    return font;
}

// The font is built from m_style, not from the moved-from parameter, so the class must declare
// m_style before m_font.
MkSvgParagraph::MkSvgParagraph(Style style)
    : m_style(std::move(style))
    , m_font(svgParagraphFont(m_style))
{
    // With the winding rule overlapping glyphs merge; under the default odd-even rule their
    // overlap would turn into a hole.
    m_outline.setFillRule(Qt::WindingFill);
    if (m_style.text.size() > kMaxTextUnits) {
        // If the last unit kept is the first half of a surrogate pair, it is dropped as well, so
        // the text never ends in a half created by the cut.
        const bool splitsPair = m_style.text.at(kMaxTextUnits - 1).isHighSurrogate();
        m_style.text.truncate(kMaxTextUnits - (splitsPair ? 1 : 0));
    }
    QTextLayout layout(m_style.text, m_font, &layoutDevice());
    const QTextLine line = svgLayOutSingleLine(layout);

    const QFontMetricsF metrics(m_font, &layoutDevice());
    // Keeps the unscaled ascent, while m_ascent may be stretched below; their difference moves the
    // baseline later.
    double lineAscent = metrics.ascent();
    m_ascent = lineAscent;
    m_descent = metrics.descent();
    if (line.isValid()) {
        m_width = line.naturalTextWidth();
        lineAscent = line.ascent();
        m_ascent = line.ascent();
        m_descent = line.descent();
    }
    m_height = m_ascent + m_descent;
    if (m_style.heightMultiplier && *m_style.heightMultiplier > 0 && m_height > 0) {
        // The multiplier applies to the font size, not to the natural height, and ascent and
        // descent share the change in proportion. Size 20 with ascent 18, descent 6 and multiplier
        // 1.5 gives height 30, scale 1.25, ascent 22.5 and descent 7.5.
        const double height = *m_style.heightMultiplier * m_style.fontSize;
        const double scale = height / m_height;
        m_ascent *= scale;
        m_descent *= scale;
        m_height = height;
    }
    if (!line.isValid()) {
        return;
    }
    // The layout put the baseline at the line's own ascent; this shift takes it to m_ascent, in
    // the example above by 22.5 - 18 = 4.5.
    const double baselineOffset = m_ascent - lineAscent;
    // The size is clamped exactly as in svgParagraphFont, so the shaped glyphs and the layout's
    // metrics belong to the same size.
    if (const std::optional<QRawFont> primary =
            svgShapingFont(m_font, std::clamp(m_style.fontSize, 0.01, 100000.0),
                           m_style.features, m_style.variations)) {
        if (shapeWithFallback(*primary)) {
            m_shaped = true;
            return;
        }
    }
    addLayoutGlyphs(line, QPointF(0, baselineOffset));
}

// Appends the line's glyphs to m_outline, each moved to its position plus the offset. It does not
// touch the width or the metrics. Translating copies the cached path at once, before the next
// lookup could invalidate it.
void MkSvgParagraph::addLayoutGlyphs(const QTextLine &line, QPointF offset)
{
    for (const QGlyphRun &run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype index = 0; index < glyphs.size() && index < positions.size(); ++index) {
            const QPointF at = positions.at(index) + offset;
            m_outline.addPath(paragraphGlyphPath(font, glyphs.at(index)).translated(at));
        }
    }
}

// Splits the text into runs by whether the primary face has the characters, then sets them one
// after another along a shared pen. It returns false if a covered run cannot be shaped, and leaves
// the members as they were.
bool MkSvgParagraph::shapeWithFallback(const QRawFont &primary)
{
    // Pieces the primary face covers are shaped with HarfBuzz; the characters it lacks are set
    // by the layout, which finds them the family's fallbacks or the system's.
    struct Piece
    {
        qsizetype from = 0;
        qsizetype length = 0;
        bool covered = true;
    };
    QList<Piece> pieces;
    const QString &text = m_style.text;
    for (qsizetype at = 0; at < text.size();) {
        const bool pair = at + 1 < text.size() && text.at(at).isHighSurrogate()
                          && text.at(at + 1).isLowSurrogate();
        const char32_t point =
            pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
        const qsizetype units = pair ? 2 : 1;
        // Marks, joiners and controls go with the characters around them.
        const QChar::Category category = QChar::category(point);
        const bool neutral = category == QChar::Other_Control || category == QChar::Other_Format
                             || category == QChar::Mark_NonSpacing
                             || category == QChar::Mark_Enclosing;
        // A neutral character joins the piece before it, or opens a covered one at the start. An
        // uncovered letter, a combining mark and a covered letter thus make two pieces, the mark
        // staying with its base.
        const bool covered = neutral ? (pieces.isEmpty() || pieces.last().covered)
                                     : primary.supportsCharacter(point);
        if (!pieces.isEmpty() && pieces.last().covered == covered) {
            pieces.last().length += units;
        } else {
            pieces.append({at, units, covered});
        }
        at += units;
    }
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    double pen = 0;
    for (const Piece &piece : pieces) {
        const QString part = text.sliced(piece.from, piece.length);
        if (piece.covered) {
            const std::optional<SvgShapedRun> shaped =
                svgShapeRun(primary, part, m_style.features, m_style.variations,
                            m_style.letterSpacing, m_style.wordSpacing);
            if (!shaped) {
                return false;
            }
            // The run's outline is moved down by m_ascent, so that its y of 0 falls on the
            // paragraph's baseline.
            outline.addPath(shaped->outline.translated(pen, m_ascent));
            pen += shaped->width;
            continue;
        }
        QTextLayout layout(part, m_font, &layoutDevice());
        QTextOption option;
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1000000);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (!line.isValid()) {
            continue;
        }
        // addLayoutGlyphs writes to m_outline, so the local outline takes its place for the call
        // and is swapped back afterwards. This keeps m_outline unchanged if a later piece fails.
        std::swap(outline, m_outline);
        // A fallback face may have another ascent; subtracting it puts both baselines level. With
        // m_ascent 22.5 and a line ascent of 20 the piece moves down by 2.5.
        addLayoutGlyphs(line, QPointF(pen, m_ascent - line.ascent()));
        std::swap(outline, m_outline);
        pen += line.naturalTextWidth();
    }
    // Outline and width are stored together, only after all pieces have succeeded.
    m_outline = outline;
    m_width = pen;
    return true;
}

// Builds the lines relative to the paragraph's top left, as wide as the text; paint moves them
// into place. Lines that are switched on together end up in one path.
QPainterPath MkSvgParagraph::decorationOutline() const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (m_style.decorations == SvgTextDecorationLines(SvgTextDecorationLine::none)) {
        return path;
    }
    const DecorationMetrics metrics = decorationMetrics(m_font);
    const double baseline = m_ascent;
    const auto add = [&](double centre, double fontThickness) {
        path.addPath(decorationLine(m_width, centre,
                                    m_style.decorationThickness.value_or(fontThickness),
                                    m_style.decorationStyle));
    };
    if (m_style.decorations.testFlag(SvgTextDecorationLine::underline)) {
        add(baseline + metrics.underlineOffset, metrics.underlineThickness);
    }
    if (m_style.decorations.testFlag(SvgTextDecorationLine::overline)) {
        const double thickness = m_style.decorationThickness.value_or(metrics.underlineThickness);
        // Half a thickness below the ascent puts the line's top edge on it. The font's own ascent
        // is used instead of m_ascent, so a larger line height does not lift the overline away
        // from the glyphs.
        add(baseline - metrics.ascent + thickness / 2, metrics.underlineThickness);
    }
    if (m_style.decorations.testFlag(SvgTextDecorationLine::lineThrough)) {
        add(baseline - metrics.strikeOutOffset, metrics.strikeOutThickness);
    }
    return path;
}

void MkSvgParagraph::paint(MkSvgCanvas &canvas, QPointF topLeft,
                           const SvgTextDrawModes &modes) const
{
    // Takes the paint by value, so the stored style is never altered. Modes that are not plain
    // replace all three settings, including those the foreground brought along.
    const auto withModes = [&modes](MkSvgPaint paint) {
        if (!modes.isPlain()) {
            paint.blendMode = modes.blendMode;
            paint.colorFilter = modes.colorFilter;
            paint.imageFilter = modes.imageFilter;
        }
        return paint;
    };
    // Text without ink, such as spaces, still goes on if it has decorations.
    if (m_outline.isEmpty() && m_style.decorations == SvgTextDecorationLines()) {
        return;
    }
    const QPainterPath decorations = decorationOutline();
    // Shadows are drawn before the text and its decorations, so they lie underneath.
    for (const SvgTextShadow &shadow : m_style.shadows) {
        MkSvgPaint paint;
        paint.color = shadow.color;
        const QPointF at = topLeft + QPointF(shadow.dx, shadow.dy);
        const double deviation = shadow.blurRadius / 2;
        // The layer reaches three deviations past the ink, where the Gaussian has faded.
        std::optional<ShadowBlurFilter> blur;
        if (deviation > 0 && std::isfinite(deviation)) {
            // The layer's paint holds a bare pointer to this filter, so it must live until
            // restore(). A blur radius of 8 gives a deviation of 4 and a margin of 12.
            blur.emplace(std::min(deviation, 1000.0));
            const QRectF ink = (m_outline.boundingRect() | decorations.boundingRect()).translated(at);
            const double margin = 3 * blur->deviation();
            MkSvgPaint layer;
            layer.imageFilter = &*blur;
            // No layer means nothing of it would show: the shadow lies outside the clip.
            if (!canvas.saveLayer(ink.adjusted(-margin, -margin, margin, margin), layer)) {
                // Skipping the rest also skips restore(), which must only follow a layer that was
                // opened.
                continue;
            }
        }
        canvas.drawPath(m_outline.translated(at), withModes(paint));
        if (!decorations.isEmpty()) {
            canvas.drawPath(decorations.translated(at), withModes(paint));
        }
        // Closes the layer only after both paths are in it, so glyphs and decorations are blurred
        // as one shape.
        if (blur) {
            canvas.restore();
        }
    }
    if (!m_outline.isEmpty()) {
        canvas.drawPath(m_outline.translated(topLeft), withModes(m_style.foreground));
    }
    if (!decorations.isEmpty()) {
        MkSvgPaint paint;
        paint.color = m_style.decorationColor;
        // The decorations have a colour of their own but share the foreground's filters and blend
        // mode.
        paint.imageFilter = m_style.foreground.imageFilter;
        paint.colorFilter = m_style.foreground.colorFilter;
        paint.blendMode = m_style.foreground.blendMode;
        canvas.drawPath(decorations.translated(topLeft), withModes(paint));
    }
}
