/*
 * Draws text runs that need a direction set by their script, or a place of their own for each
 * grapheme. The first kind is given a left-to-right or right-to-left style and goes on to
 * paintPlainText. The second is laid out here: each grapheme becomes a paragraph, is placed from
 * the position lists, the text anchor and any transforms below the text element, and is then
 * filled and stroked. Both read the pen from a TextCursor and return the advance with cursor.x as
 * it was on entry, so moving the pen on is left to the caller.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

double AnimatedSvgPainter::paintComplexScriptText(MkSvgCanvas &canvas,
                                                  const SvgTextDrawModes &modes,
                                                  TextCursor &cursor, SvgNode &node,
                                                  ScriptType script,
                                                  const ResolvedTextStyle &style,
                                                  const QString &text)
{
    const Qt::LayoutDirection direction =
        script == ScriptType::arabic || script == ScriptType::hebrew ? Qt::RightToLeft
                                                                     : Qt::LeftToRight;
    // The style is copied only when its direction differs from that of the script, so a run that
    // already agrees keeps the style it came with.
    const ResolvedTextStyle runStyle =
        direction == style.textDirection() ? style : style.copyWith(std::nullopt, direction);
    // The flag is read before it is cleared, because paintPlainText adds the indent itself and
    // needs the old value. A zero indent leaves the flag set for later runs.
    const bool firstLine = cursor.isFirstLine;
    if (firstLine && runStyle.textIndent() != 0) {
        cursor.isFirstLine = false;
    }
    return paintPlainText(canvas, modes, cursor.y, cursor.x, firstLine, node, runStyle, text);
}

// Gathers the transforms from the node up to the nearest text element, whose own transform is left
// out. Without a text ancestor the walk goes on to the root.
Matrix4x4 AnimatedSvgPainter::computeTransformBelowTextElement(const SvgNode &node)
{
    Matrix4x4 product = Matrix4x4::identity();
    for (const SvgNode *element = &node; element && element->tag() != u"text";
         element = element->parent()) {
        const QVariant value = element->getAttributeValue(QStringLiteral("transform"));
        if (value.isValid()) {
            if (const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(value)) {
                // An outer matrix goes on the left, so with column vectors it acts after the inner
                // one: translate 10 inside scale 2 takes x = 1 to 11 and then to 22.
                product = *matrix * product;
            }
        }
    }
    return product;
}

// Paints one run grapheme by grapheme and returns how far the pen moved in x, jumps to absolute
// positions included. Changes to cursor.y stay in the cursor, while cursor.x is put back at the
// end.
double AnimatedSvgPainter::paintPositionedGlyphs(MkSvgCanvas &canvas,
                                                 const SvgTextDrawModes &modes,
                                                 TextCursor &cursor, SvgNode &node,
                                                 const ResolvedTextStyle &style,
                                                 const QStringList &graphemes,
                                                 const QString &text,
                                                 const TextRunPlacement &placement)
{
    const double start = cursor.x;
    double offset = 0;
    // The anchor shifts a run only where it starts a chunk or has an absolute position. A width of
    // 80 gives -40 for middle and -80 for end. The shift is kept out of cursor.x, so it affects
    // drawing but not the advance.
    if (placement.isAbsolute || cursor.chunkCharCount == 0) {
        const double width = buildTextParagraph(text, style)->maxIntrinsicWidth();
        SvgTextAnchor anchor = style.textAnchor();
        // In right-to-left text the start is the right edge, so start and end change places;
        // middle is the same both ways.
        if (style.textDirection() == Qt::RightToLeft && anchor != SvgTextAnchor::middle) {
            anchor = anchor == SvgTextAnchor::start ? SvgTextAnchor::end : SvgTextAnchor::start;
        }
        offset = anchor == SvgTextAnchor::end ? -width
                 : anchor == SvgTextAnchor::middle ? -width / 2
                                                   : 0;
    }
    // The indent is spent on the first run that uses it; clearing the flag keeps later runs from
    // being indented again.
    if (cursor.isFirstLine && style.textIndent() != 0) {
        offset += style.textIndent();
        cursor.isFirstLine = false;
    }
    if (const double hang = calculateHangingPunctuation(true, style, text); hang > 0) {
        offset -= hang;
    }
    const double scale =
        placement.distribution.mode == TextLengthDistributionMode::scale
            ? placement.distribution.value
            : 1.0;
    const bool scaling = std::abs(scale - 1) > 1e-6;
    const bool strokeFirst = style.paintOrder().startsWith(QLatin1String("stroke"));
    const bool fillNone = AnimatedSvgPictureState::isPaintNone(
        getInheritedAttributeValue(node, QStringLiteral("fill")));
    // This matrix maps only the drawing point and the rotation pivot. It is not applied to the
    // canvas.
    const Matrix4x4 below = computeTransformBelowTextElement(node);
    // The layout would add the letter spacing after every grapheme, the last one too; the pen
    // adds it between them instead.
    ResolvedTextStyle::Fields unspaced = style.fields();
    unspaced.letterSpacing = 0;
    const ResolvedTextStyle graphemeStyle(std::move(unspaced));

    const qsizetype count = graphemes.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QString &grapheme = graphemes.at(index);
        // The position lists are indexed from the cursor's running count, not from this run: with
        // charIndex 3, the first grapheme here reads entry 3.
        const qsizetype at = cursor.charIndex + index;
        // A list's first position was taken when its element began; runs drawn whole since
        // then have moved the pen on without counting characters, so taking it again would set
        // this glyph back over them.
        const bool xSet = at > 0 && at < placement.x.size();
        const bool ySet = at > 0 && at < placement.y.size();
        if (xSet) {
            cursor.x = placement.x.at(at);
        }
        if (ySet) {
            cursor.y = placement.y.at(at);
        }
        // Entering the element has moved the pen by its own first shift already, unless an
        // absolute position has just put the pen back.
        if (at < placement.dx.size() && !(index == 0 && placement.leadingDxApplied && !xSet)) {
            cursor.x += placement.dx.at(at);
        }
        if (at < placement.dy.size() && !(index == 0 && placement.leadingDyApplied && !ySet)) {
            cursor.y += placement.dy.at(at);
        }
        double degrees = 0;
        if (!placement.rotate.isEmpty()) {
            const qsizetype last = placement.rotate.size() - 1;
            // Graphemes beyond the end of the list keep its last angle. With angles 10 and 20 and
            // a start index of 4, grapheme 4 gets 10, and grapheme 5 and those after it get 20.
            degrees = placement.rotate.at(
                std::clamp<qsizetype>(at - placement.rotateStartIndex, 0, last));
        }
        const std::shared_ptr<const MkSvgParagraph> paragraph = buildTextParagraph(grapheme, graphemeStyle);
        const double width = paragraph->maxIntrinsicWidth();
        const double reference =
            resolveBaselineReference(style.dominantBaseline(), *paragraph, style.writingMode());
        // The paragraph is drawn from its top, so the baseline reference is taken off y; a
        // positive baseline shift raises the glyph, as y grows downwards.
        QPointF point = transformPointForText(
            QPointF(cursor.x + offset, cursor.y - style.baselineShift() - reference), below);
        // Rotation turns about the pen position on the unshifted baseline, not about the
        // paragraph's top corner.
        const QPointF pivot = transformPointForText(QPointF(cursor.x + offset, cursor.y), below);
        const std::shared_ptr<const MkSvgParagraph> strokeParagraph =
            buildStrokeTextParagraph(grapheme, graphemeStyle, node);

        const bool saved = degrees != 0 || scaling;
        if (saved) {
            canvas.save();
        }
        // The origin moves to the glyph's left edge before scaling. Otherwise the position would
        // be scaled too, and a glyph at x = 100 with scale 1.5 would land at 150.
        if (scaling) {
            canvas.translate(point.x(), 0);
            canvas.scale(scale, 1);
            point.setX(0);
        }
        if (degrees != 0) {
            // With scaling on, the origin already stands at the glyph, so the pivot's x is 0 in
            // the canvas's present coordinates.
            const double pivotX = scaling ? 0 : pivot.x();
            canvas.translate(pivotX, pivot.y());
            canvas.rotate(degrees * std::numbers::pi / 180);
            canvas.translate(-pivotX, -pivot.y());
        }
        const auto drawFill = [&] {
            if (!fillNone) {
                drawParagraphWithEffects(canvas, *paragraph, graphemeStyle, grapheme, point.x(),
                                         point.y(), modes);
            }
        };
        // A paint order beginning with stroke puts the outline beneath the fill; otherwise the
        // outline goes on top.
        if (strokeFirst && strokeParagraph) {
            strokeParagraph->paint(canvas, point, modes);
            drawFill();
        } else {
            drawFill();
            if (strokeParagraph) {
                strokeParagraph->paint(canvas, point, modes);
            }
        }
        if (saved) {
            canvas.restore();
        }
        // Only the glyph width is scaled, not the letter spacing: width 10, scale 1.5 and spacing
        // 2 move the pen by 17, or by 15 after the last grapheme.
        cursor.x += width * scale + (index + 1 < count ? style.letterSpacing() : 0);
    }
    // Later runs look up their list entries, and decide whether they start a chunk, from these
    // counts.
    cursor.charIndex += int(count);
    cursor.chunkCharCount += int(count);
    const double advance = cursor.x - start;
    // The caller gets the movement as the return value; leaving it in the cursor as well would
    // count it twice once the caller adds it.
    cursor.x = start;
    return advance;
}
