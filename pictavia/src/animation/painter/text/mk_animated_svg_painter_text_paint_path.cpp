/*
 * Sets text along the first subpath of a path. The node's geometry is resolved and measured, then
 * its own text and that of its direct tspan children are painted one after another, each run
 * starting where the advance of the one before ended. A run is cut into code points that are
 * measured singly, fitted to a stretch or text length, and shifted for the anchor. Each character
 * is then drawn with its middle on the path and turned to the tangent there. Measuring and fitting
 * must be finished before the first character is drawn, since the anchor shift depends on the
 * final run length.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "foundation/mk_text.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// One character set on a path: its paragraphs, its natural width and what it takes up.
struct TextPathCharacter
{
    QString text;
    std::shared_ptr<const MkSvgParagraph> fill;
    std::shared_ptr<const MkSvgParagraph> stroke;
    // The natural width, which fitting leaves alone: the glyph is centred by it inside a canvas
    // that is scaled separately.
    double width = 0;
    // The width after scaling, taken up along the path; its middle picks the point where the glyph
    // sits.
    double slot = 0;
    // The distance from this character's start to the next one's: the slot plus any spacing after
    // it.
    double advance = 0;
};

// Cuts the text into code points and keeps a surrogate pair in one entry, so a letter followed by
// an emoji outside the basic plane, three UTF-16 units, gives two entries. A lone surrogate
// becomes an entry of its own.
QStringList textPathCodePoints(const QString &text)
{
    QStringList characters;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const bool pair = at + 1 < text.size() && text.at(at).isHighSurrogate()
                          && text.at(at + 1).isLowSurrogate();
        characters.append(text.sliced(at, pair ? 2 : 1));
        at += pair ? 1 : 0;
    }
    return characters;
}

double textPathTotalAdvance(const QList<TextPathCharacter> &characters)
{
    return std::accumulate(characters.cbegin(), characters.cend(), 0.0,
                           [](double sum, const TextPathCharacter &character) {
                               return sum + character.advance;
                           });
}

// Scales the places along the path only; the caller must bring the same factor into glyphScale, or
// the drawn glyphs would no longer fill their slots.
void textPathScale(QList<TextPathCharacter> &characters, double factor)
{
    for (TextPathCharacter &character : characters) {
        character.slot *= factor;
        character.advance *= factor;
    }
}

// Widens the gaps between characters and leaves the slots, so glyph shapes stay as they are. Three
// characters and an extra of 5 make the run 10 longer; a single character is unchanged.
void textPathSpread(QList<TextPathCharacter> &characters, double extra)
{
    for (qsizetype index = 0; index + 1 < characters.size(); ++index) {
        characters[index].advance += extra;
    }
}

} // namespace

SvgTextPathMethod AnimatedSvgPainter::resolveTextPathMethod(const SvgNode &node)
{
    // A missing attribute becomes an empty string and so falls back to align, as does any value
    // other than stretch.
    const QString value = mkTrim(getString(node, QStringLiteral("method")).value_or(QString()));
    return value.toLower() == u"stretch" ? SvgTextPathMethod::stretch : SvgTextPathMethod::align;
}

SvgTextPathSpacing AnimatedSvgPainter::resolveTextPathSpacing(const SvgNode &node)
{
    const QString value = mkTrim(getString(node, QStringLiteral("spacing")).value_or(QString()));
    return value.toLower() == u"auto" ? SvgTextPathSpacing::autoSpacing : SvgTextPathSpacing::exact;
}

// Returns the advance of all runs together, without the start offset, or 0 when there is no usable
// path.
double AnimatedSvgPainter::paintTextPathNode(MkSvgCanvas &canvas, SvgNode &node,
                                             const SvgTextDrawModes &modes)
{
    const std::optional<QPainterPath> geometry = resolveTextPathGeometry(node);
    if (!geometry) {
        return 0;
    }
    // Only the first subpath carries text.
    const MkSvgPathMeasure measure(*geometry);
    const double length = measure.length(0);
    // The negated comparison also turns away NaN. The length later divides positions on a closed
    // path, so it has to be positive and finite.
    if (measure.contourCount() == 0 || !(length > 0) || !std::isfinite(length)) {
        return 0;
    }
    const bool closed = measure.isClosed(0);
    const SvgTextPathSpacing spacing = resolveTextPathSpacing(node);
    const SvgTextPathMethod method = resolveTextPathMethod(node);
    double offset = AnimatedSvgPictureState::parseTextPathStartOffset(node, length);
    const ResolvedTextStyle style = resolveTextStyle(node);

    std::optional<TextLengthDistribution> distribution;
    const bool hasTspan = std::any_of(node.children().cbegin(), node.children().cend(),
                                      [](const std::shared_ptr<SvgNode> &child) {
                                          return child->tag() == u"tspan";
                                      });
    // A text length on this node is shared out for tspans that have none of their own. Without
    // tspans it is not needed, as paintTextAlongPath reads the length from the element itself.
    if (hasTspan && AnimatedSvgPictureState::resolveTextLength(node)) {
        distribution = computeTextLengthDistribution(node, style);
    }

    double total = 0;
    if (const std::optional<QString> text = extractTextContent(node)) {
        const double advance = paintTextAlongPath(canvas, modes, closed, offset, node, method,
                                                  measure, spacing, style, *text, distribution);
        // The offset carries the start position along while total does not: from 20, runs of 30
        // and 15 start at 20 and 50, and the result is 45.
        offset += advance;
        total += advance;
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        if (child->tag() != u"tspan") {
            continue;
        }
        const std::optional<QString> text = extractTextContent(*child);
        if (!text) {
            continue;
        }
        // The child style is resolved against the style of the enclosing text path.
        const ResolvedTextStyle childStyle = resolveTextStyle(*child, &style);
        const double advance = paintTextAlongPath(canvas, modes, closed, offset, *child, method,
                                                  measure, spacing, childStyle, *text,
                                                  distribution);
        offset += advance;
        total += advance;
    }
    return total;
}

// Paints one run from startOffset and returns the advance of the characters it got through, which
// is less than the whole run if an open path ends first.
double AnimatedSvgPainter::paintTextAlongPath(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                              bool closed, double startOffset, SvgNode &element,
                                              SvgTextPathMethod method,
                                              const MkSvgPathMeasure &contour,
                                              SvgTextPathSpacing spacing,
                                              const ResolvedTextStyle &style,
                                              const QString &text,
                                              const std::optional<TextLengthDistribution> &distribution)
{
    const QStringList codePoints = textPathCodePoints(text);
    if (codePoints.isEmpty()) {
        return 0;
    }
    const double length = contour.length(0);
    // The layout would put the spacings after every character, the last one too; the advances
    // below add them where they belong, and only with spacing auto.
    ResolvedTextStyle::Fields unspaced = style.fields();
    unspaced.letterSpacing = 0;
    unspaced.wordSpacing = 0;
    const ResolvedTextStyle characterStyle(std::move(unspaced));
    QList<TextPathCharacter> characters;
    characters.reserve(codePoints.size());
    for (qsizetype index = 0; index < codePoints.size(); ++index) {
        TextPathCharacter character;
        character.text = codePoints.at(index);
        character.fill = buildTextParagraph(character.text, characterStyle);
        character.stroke = buildStrokeTextParagraph(character.text, characterStyle, element);
        character.width = character.fill->maxIntrinsicWidth();
        character.slot = character.width;
        character.advance = character.width;
        // Spacing goes between characters, so the last one gets none. With letter spacing 1 and
        // word spacing 4, a space 3 wide advances by 8.
        if (spacing == SvgTextPathSpacing::autoSpacing && index + 1 < codePoints.size()) {
            character.advance += style.letterSpacing();
            if (character.text == u" " || character.text == u"\u00A0") {
                character.advance += style.wordSpacing();
            }
        }
        characters.append(std::move(character));
    }

    double glyphScale = 1;
    double runAdvance = textPathTotalAdvance(characters);
    // Stretch makes the run fill the path from its start offset to the end: length 200, offset 50
    // and a run of 100 give a factor of 1.5. The test on runAdvance avoids dividing by zero.
    if (method == SvgTextPathMethod::stretch && runAdvance > 0) {
        glyphScale = (length - startOffset) / runAdvance;
        textPathScale(characters, glyphScale);
        runAdvance = length - startOffset;
    }
    const qsizetype count = characters.size();
    const std::optional<double> ownLength = AnimatedSvgPictureState::resolveTextLength(element);
    // The element's own text length goes before the shared distribution, whose value is an amount
    // per gap in spacing mode and a factor in scale mode.
    if (!ownLength && distribution && distribution->mode != TextLengthDistributionMode::none) {
        if (distribution->mode == TextLengthDistributionMode::spacing && count >= 2) {
            textPathSpread(characters, distribution->value);
        } else if (distribution->mode == TextLengthDistributionMode::scale) {
            glyphScale *= distribution->value;
            textPathScale(characters, distribution->value);
        }
        runAdvance = textPathTotalAdvance(characters);
    } else if (ownLength && *ownLength > 0 && runAdvance > 0) {
        // Spacing needs a gap to widen, so a single character is scaled even when spacing is asked
        // for. To bring five characters from 100 to 120, each of the four gaps grows by 5.
        if (resolveLengthAdjust(element) == SvgTextLengthAdjust::spacing && count >= 2) {
            textPathSpread(characters, (*ownLength - runAdvance) / double(count - 1));
        } else {
            const double factor = *ownLength / runAdvance;
            glyphScale = factor;
            textPathScale(characters, factor);
        }
        runAdvance = textPathTotalAdvance(characters);
    }

    // The anchor moves the run back along the path by its fitted length. From offset 100, a run of
    // 60 starts at 70 for middle and at 40 for end.
    double pen = startOffset;
    if (style.textAnchor() == SvgTextAnchor::end) {
        pen -= runAdvance;
    } else if (style.textAnchor() == SvgTextAnchor::middle) {
        pen -= runAdvance / 2;
    }

    bool layered = false;
    if (!modes.isPlain()) {
        QPainterPath outline;
        contour.appendSegment(0, 0, length, outline);
        // Glyphs stand off the path line, so its bounding box is widened by twice the font size on
        // each side to make room for them in the layer.
        const double margin = 2 * style.fontSize();
        MkSvgPaint layerPaint;
        layerPaint.blendMode = modes.blendMode;
        layerPaint.colorFilter = modes.colorFilter;
        layerPaint.imageFilter = modes.imageFilter;
        // If no layer is opened, layered stays false; the modes then go to each paragraph and no
        // restore follows the loop.
        layered = canvas.saveLayer(
            outline.boundingRect().adjusted(-margin, -margin, margin, margin), layerPaint);
    }
    // Inside the layer the paragraphs draw plainly: the layer applies the modes once.
    const SvgTextDrawModes drawModes = layered ? SvgTextDrawModes{} : modes;
    const bool strokeFirst = style.paintOrder().startsWith(QLatin1String("stroke"));
    const bool fillNone = AnimatedSvgPictureState::isPaintNone(
        getInheritedAttributeValue(element, QStringLiteral("fill")));

    double consumed = 0;
    for (const TextPathCharacter &character : characters) {
        double along = pen + character.slot / 2;
        // A closed path has no end, so positions wrap: on a length of 100, 110 becomes 10. The
        // remainder keeps the sign of its dividend, so -10 needs the length added to become 90.
        if (closed) {
            along = std::fmod(along, length);
            if (along < 0) {
                along += length;
            }
        } else {
            along = std::clamp(along, 0.0, length);
            // On an open path the run stops once a character would start beyond the end. With
            // length 100, a slot of 10 starting at 98 has its middle held at 100 and is still
            // drawn; the next, at 108, ends the loop.
            if (pen > length) {
                break;
            }
        }
        const std::optional<QPointF> point = contour.pointAt(0, along);
        const std::optional<QPointF> tangent = contour.tangentAt(0, along);
        // A character without a point or tangent is not drawn but still moves the pen, so those
        // after it keep their places.
        if (point && tangent) {
            const double reference =
                resolveBaselineReference(style.dominantBaseline(), *character.fill);
            canvas.save();
            canvas.translate(point->x(), point->y());
            // The local x axis now follows the path, so the scaling below stretches the glyph
            // along the path and not across it.
            canvas.rotate(std::atan2(tangent->y(), tangent->x()));
            if (std::abs(glyphScale - 1) > 0.000001) {
                canvas.scale(glyphScale, 1);
            }
            // The origin is the point on the path, so half the unscaled width to the left centres
            // the glyph on it, and the reference brings its baseline onto the path.
            const QPointF at(-character.width / 2, -reference - style.baselineShift());
            const auto drawFill = [&] {
                if (!fillNone) {
                    character.fill->paint(canvas, at, drawModes);
                    drawTextEmphasisMarks(canvas, *character.fill, character.text,
                                          characterStyle, at.x(), at.y());
                }
            };
            if (strokeFirst && character.stroke) {
                character.stroke->paint(canvas, at, drawModes);
                drawFill();
            } else {
                drawFill();
                if (character.stroke) {
                    character.stroke->paint(canvas, at, drawModes);
                }
            }
            canvas.restore();
        }
        pen += character.advance;
        consumed += character.advance;
    }
    if (layered) {
        canvas.restore();
    }
    return consumed;
}
