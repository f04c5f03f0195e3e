/*
 * Paints a text run as one paragraph, or hands it to the vertical or SVG font painter when its
 * style asks for that. A horizontal run is measured, fitted to a text length by letter spacing or
 * by scaling, and placed by anchor and text chunk. In a measuring pass it stops there and only
 * returns its advance. Otherwise fill and stroke are drawn in paint order, from a paint server
 * where one resolves. Vertical text is drawn character by character down the page. The functions
 * take the position by value and return the advance, so the caller moves the pen.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Keeps surrogate pairs whole, so each entry holds one or two UTF-16 units; firstCodePoint relies
// on this.
QStringList codePointTexts(const QString &text)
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

// The string must not be empty, and two units are taken to be a surrogate pair, as codePointTexts
// makes them.
char32_t firstCodePoint(const QString &character)
{
    return character.size() == 2 ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                 : character.at(0).unicode();
}

// Scripts set upright in vertical text: Hangul, CJK, Yi, compatibility and full-width forms.
bool isUprightInVerticalText(char32_t point)
{
    const auto in = [point](char32_t first, char32_t last) {
        return point >= first && point <= last;
    };
    return in(0x1100, 0x11FF) || in(0x2E80, 0x2FFF) || in(0x3000, 0x9FFF) || in(0xA000, 0xA4FF)
           || in(0xAC00, 0xD7FF) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFFEF)
           || in(0x20000, 0x2A6DF);
}

} // namespace

double AnimatedSvgPainter::paintPlainText(MkSvgCanvas &canvas, const SvgTextDrawModes &modes,
                                          double y, double x, bool isFirstLine, SvgNode &node,
                                          const ResolvedTextStyle &style, const QString &text)
{
    // Vertical and SVG font runs place themselves; what follows them is a chunk of its own.
    if (style.writingMode() != SvgWritingMode::horizontalTb) {
        const double advance = paintPlainTextVertical(canvas, modes, isFirstLine, y, x, style, text);
        beginTextChunk();
        return advance;
    }
    if (const std::shared_ptr<const SvgFontDefinition> font = resolveSvgFontDefinition(style)) {
        const double advance =
            paintSvgFontText(canvas, modes, *font, y, x, isFirstLine, node, style, text);
        beginTextChunk();
        return advance;
    }
    if (isFirstLine && style.textIndent() != 0) {
        x += style.textIndent();
    }
    if (const double hang = calculateHangingPunctuation(isFirstLine, style, text); hang > 0) {
        x -= hang;
    }

    // Fitting may change the letter spacing, so from here on runStyle has to be used in place of
    // style, or the fill and stroke would be laid out differently.
    ResolvedTextStyle runStyle = style;
    std::shared_ptr<const MkSvgParagraph> paragraph = buildTextParagraph(text, runStyle);
    double width = paragraph->maxIntrinsicWidth();
    double scale = 1;
    bool fittedByScale = false;
    // A root text whose length is spread over its tspans has met it there already.
    const bool distributed = node.tag() == u"text"
                             && std::any_of(node.children().cbegin(), node.children().cend(),
                                            [](const std::shared_ptr<SvgNode> &child) {
                                                return child->tag() == u"tspan";
                                            });
    const std::optional<double> length =
        distributed ? std::nullopt : AnimatedSvgPictureState::resolveTextLength(node);
    if (length && *length > 0 && width > 0) {
        // Counted in code points, so that a surrogate pair does not add a gap.
        const qsizetype characters = text.toUcs4().size();
        if (resolveLengthAdjust(node) == SvgTextLengthAdjust::spacing && characters >= 2) {
            // The missing length is split over the gaps. Five characters 100 wide without spacing,
            // fitted to 120, get 5 each; the layout adds it after the last one too, so the new
            // width is 125.
            runStyle = runStyle.copyWith(runStyle.letterSpacing()
                                         + (*length - width) / double(characters - 1));
            paragraph = buildTextParagraph(text, runStyle);
            width = paragraph->maxIntrinsicWidth();
        } else {
            // Here the whole run is scaled in x: a natural width of 80 fitted to 120 gives 1.5,
            // and width then holds the drawn size.
            scale = *length / width;
            width = *length;
            fittedByScale = true;
        }
    }
    const double letterSpacing = runStyle.letterSpacing();
    const bool halfSpacing = !text.isEmpty() && letterSpacing != 0;
    // Half a letter spacing as it appears on the canvas, hence the scale; it corrects the drawing
    // position at the run's edges.
    const double half = halfSpacing ? letterSpacing * scale / 2 : 0;

    SvgTextAnchor anchor = runStyle.textAnchor();
    // Right-to-left text starts at its right edge, so start and end are exchanged before the
    // position is worked out.
    if (runStyle.textDirection() == Qt::RightToLeft) {
        if (anchor == SvgTextAnchor::start) {
            anchor = SvgTextAnchor::end;
        } else if (anchor == SvgTextAnchor::end) {
            anchor = SvgTextAnchor::start;
        }
    }
    // The spacing after the last character is not part of the advance: the width of 125 from above
    // goes back to 120. A run fitted by scale returns the requested length as it is.
    const double advance = !fittedByScale && halfSpacing ? width - letterSpacing : width;
    // With x = 0, width 125 and half 2.5, the run is drawn at -2.5 for start, -62.5 for middle and
    // -122.5 for end.
    double drawX = x - half;
    if (anchor == SvgTextAnchor::middle) {
        drawX = x - width / 2;
    } else if (anchor == SvgTextAnchor::end) {
        drawX = x - width + half;
    }
    // A position worked out for the whole text chunk replaces the one this run found from its own
    // width alone.
    if (const std::optional<double> chunkX = textChunkDrawX(x, advance, half, anchor)) {
        drawX = *chunkX;
    }
    // A measuring pass needs only the advance. The return comes after textChunkDrawX has been
    // given this run and before anything touches the canvas.
    if (m_textChunks && m_textChunks->measuring) {
        return advance;
    }
    // Paragraphs are placed by their top edge, so the baseline y is converted once and shared by
    // fill and stroke.
    const double top = resolveTextTopFromBaseline(*paragraph, runStyle, y);

    const QVariant fill = getInheritedAttributeValue(node, QStringLiteral("fill"));
    const QVariant stroke = getInheritedAttributeValue(node, QStringLiteral("stroke"));
    const std::shared_ptr<const MkSvgParagraph> strokeParagraph =
        buildStrokeTextParagraph(text, runStyle, node);

    // Hands the drawing code the x to use: drawX itself, or 0 on a canvas moved to drawX and
    // scaled. Drawing at drawX inside the scaled canvas would apply the position twice.
    const auto scaled = [&](const std::function<void(double)> &draw) {
        if (std::abs(scale - 1) <= 1e-6) {
            draw(drawX);
            return;
        }
        canvas.save();
        canvas.translate(drawX, 0);
        canvas.scale(scale, 1);
        draw(0);
        canvas.restore();
    };
    // The box uses the same x and the unscaled width as the drawing call, so a paint server is
    // laid over the text in the canvas's current coordinates.
    const auto boundsAt = [&](double at, const MkSvgParagraph *own) {
        const MkSvgParagraph &measured = own ? *own : *paragraph;
        return QRectF(at, top, measured.maxIntrinsicWidth(), measured.height());
    };
    const auto drawFill = [&] {
        if (AnimatedSvgPictureState::isPaintNone(fill)) {
            return;
        }
        scaled([&](double at) {
            if (fill.isValid()) {
                if (const std::optional<QBrush> shader =
                        resolvePaintServerShader(fill, boundsAt(at, nullptr))) {
                    MkSvgPaint paint;
                    paint.shader = shader;
                    // The colours come from the shader; from the text colour only the opacity is
                    // carried over.
                    paint.color = applyOpacity(QColor(Qt::white), runStyle.color().alphaF());
                    // The paint is part of the paragraph, so a shaded fill needs a paragraph built
                    // again with the same text and style to match the measured one.
                    const std::shared_ptr<const MkSvgParagraph> shaded =
                        buildTextParagraph(text, runStyle, paint);
                    drawParagraphWithEffects(canvas, *shaded, runStyle, text, at, top, modes);
                    return;
                }
            }
            drawParagraphWithEffects(canvas, *paragraph, runStyle, text, at, top, modes);
        });
    };
    const auto drawStroke = [&] {
        if (!strokeParagraph) {
            return;
        }
        scaled([&](double at) {
            if (stroke.isValid()) {
                if (const std::optional<QBrush> shader =
                        resolvePaintServerShader(stroke, boundsAt(at, strokeParagraph.get()))) {
                    // If the shader does not resolve or no shaded paragraph comes back, the stroke
                    // paragraph built earlier is painted instead.
                    if (const std::shared_ptr<const MkSvgParagraph> shaded =
                            buildStrokeTextParagraph(text, runStyle, node, shader)) {
                        shaded->paint(canvas, QPointF(at, top), modes);
                        return;
                    }
                }
            }
            strokeParagraph->paint(canvas, QPointF(at, top), modes);
        });
    };
    if (strokeParagraph && runStyle.paintOrder().startsWith(QLatin1String("stroke"))) {
        drawStroke();
        drawFill();
    } else {
        drawFill();
        drawStroke();
    }
    return advance;
}

// Sets the characters one below another from y and returns the vertical distance covered, or 0 for
// empty text.
double AnimatedSvgPainter::paintPlainTextVertical(MkSvgCanvas &canvas,
                                                  const SvgTextDrawModes &modes, bool isFirstLine,
                                                  double y, double x,
                                                  const ResolvedTextStyle &style,
                                                  const QString &text)
{
    const QStringList characters = codePointTexts(text);
    if (characters.isEmpty()) {
        return 0;
    }
    if (const double hang = calculateHangingPunctuation(isFirstLine, style, text); hang > 0) {
        // Hanging punctuation moves the run up here, since the line runs down the page.
        y -= hang;
    }
    double advance = 0;
    for (qsizetype index = 0; index < characters.size(); ++index) {
        const QString &character = characters.at(index);
        const std::shared_ptr<const MkSvgParagraph> paragraph =
            buildTextParagraph(character, style);
        const double width = paragraph->maxIntrinsicWidth();
        // An orientation set in the style goes before the script: an angle within 1 of 0 stands
        // upright, and any other gets the same quarter turn. Without one, the character's code
        // point decides.
        const bool upright = style.glyphOrientationVertical()
                                 ? std::abs(*style.glyphOrientationVertical()) < 1
                                 : isUprightInVerticalText(firstCodePoint(character));
        canvas.save();
        canvas.translate(x, y);
        if (upright) {
            // An upright character is centred on x by taking off half its width.
            drawParagraphWithEffects(canvas, *paragraph, style, character, -width / 2, 0, modes);
        } else {
            // After the quarter turn the local x axis points down the page, so a character drawn
            // at local x = 0 starts at the current y.
            canvas.transform(Matrix4x4::rotationZ(std::numbers::pi / 2));
            drawParagraphWithEffects(canvas, *paragraph, style, character, 0, -width / 2, modes);
        }
        canvas.restore();
        // Each character takes one font size whatever its own width, with letter spacing only
        // between characters: three at size 16 with spacing 2 cover 18 + 18 + 16 = 52.
        const double step =
            style.fontSize() + (index + 1 < characters.size() ? style.letterSpacing() : 0);
        y += step;
        advance += step;
    }
    return advance;
}
