/*
 * Builds the hit-test runs for text laid along a path. appendTextPathHitRuns resolves the
 * referenced path, measures it and passes the element's own text, then that of its direct tspan
 * children, to appendTextPathSegmentRuns, moving the offset on by each returned advance so the
 * segments follow one another. A segment yields a run for each code point that falls on the path,
 * holding the stretch of path it covers and a tolerance around it. Only the first contour of the
 * path carries text.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <algorithm>

std::optional<QPainterPath> AnimatedSvgPictureState::resolveTextPathGeometry(SvgNode &textPath)
{
    const std::optional<QString> href = extractHrefId(textPath);
    if (!href || !m_document || !m_document->root()) {
        return std::nullopt;
    }
    const std::shared_ptr<SvgNode> target = m_document->root()->findById(*href);
    if (!target || target->tag() != u"path") {
        return std::nullopt;
    }
    std::optional<QPainterPath> geometry = buildPathGeometry(*target);
    if (!geometry) {
        return std::nullopt;
    }
    const QVariant transform = target->getAttributeValue(QStringLiteral("transform"));
    // Mapped before anything is measured, so offsets and lengths refer to the transformed path: a
    // scale of 2 doubles the room for text.
    if (transform.isValid() && !mkTrim(valueText(transform)).isEmpty()) {
        QTransform matrix;
        applyNodeTransform(matrix, *target);
        geometry = matrix.map(*geometry);
    }
    return geometry;
}

double AnimatedSvgPictureState::appendTextPathHitRuns(SvgNode &textPath, QList<TextHitRun> &runs)
{
    const std::optional<QPainterPath> geometry = resolveTextPathGeometry(textPath);
    if (!geometry) {
        return 0;
    }
    const MkSvgPathMeasure metric(*geometry);
    // An empty path or one without length has nowhere to put text. The negated comparison rejects
    // a NaN length too.
    if (metric.contourCount() == 0 || !(metric.length(0) > 0)) {
        return 0;
    }
    const TextPathSpacing spacing = resolveTextPathSpacing(textPath);
    double offset = parseTextPathStartOffset(textPath, metric.length(0));
    double total = 0;
    if (const std::optional<QString> own = extractTextContent(textPath)) {
        const double advance = appendTextPathSegmentRuns(metric, textPath, runs, spacing, textPath, *own, offset);
        offset += advance;
        total += advance;
    }
    for (const std::shared_ptr<SvgNode> &child : textPath.children()) {
        if (child->tag() != u"tspan") {
            continue;
        }
        if (const std::optional<QString> own = extractTextContent(*child)) {
            const double advance = appendTextPathSegmentRuns(metric, *child, runs, spacing, *child, *own, offset);
            offset += advance;
            total += advance;
        }
    }
    return total;
}

// `element` is the node the runs report as hit, while `styleElement` supplies font, spacing,
// anchor and text length. The return value is the advance used, which the caller adds to its
// offset.
double AnimatedSvgPictureState::appendTextPathSegmentRuns(const MkSvgPathMeasure &metric, SvgNode &element,
                                                          QList<TextHitRun> &runs, TextPathSpacing spacing,
                                                          SvgNode &styleElement, const QString &text,
                                                          double startOffset)
{
    const QStringList characters = splitHitTestCodePoints(text);
    if (characters.isEmpty()) {
        return 0;
    }
    QList<TextMeasure> measures;
    measures.reserve(characters.size());
    for (const QString &character : characters) {
        measures.append(measureText(character, styleElement));
    }
    double letterSpacing = 0;
    double wordSpacing = 0;
    if (spacing == TextPathSpacing::automatic) {
        letterSpacing = std::clamp(getInheritedNumber(styleElement, QStringLiteral("letter-spacing")).value_or(0),
                                   -1024.0, 1024.0);
        wordSpacing = std::clamp(getInheritedNumber(styleElement, QStringLiteral("word-spacing")).value_or(0),
                                 -1024.0, 1024.0);
    }
    const qsizetype count = characters.size();
    QList<double> widths;
    QList<double> advances;
    for (qsizetype index = 0; index < count; ++index) {
        double gap = 0;
        // Gaps lie between characters, so the last one gets none.
        if (index + 1 < count) {
            const QString &character = characters.at(index);
            const bool space = character == u" " || character == QStringView(u"\u00A0");
            gap = space ? letterSpacing + wordSpacing : letterSpacing;
        }
        widths.append(measures.at(index).width);
        advances.append(measures.at(index).width + gap);
    }
    const auto sum = [](const QList<double> &values) {
        double total = 0;
        for (const double value : values) {
            total += value;
        }
        return total;
    };
    double total = sum(advances);
    if (const std::optional<double> length = resolveTextLength(styleElement); length && total > 0) {
        // Spacing mode leaves the widths alone and spreads the difference over the gaps: four
        // characters totalling 40 with a text length of 70 get 10 more after each of the first
        // three. A single character has no gap and would divide by zero, so it is scaled instead.
        if (resolveTextLengthAdjust(styleElement) == TextLengthAdjust::spacing && count >= 2) {
            const double extra = (*length - total) / double(count - 1);
            for (qsizetype index = 0; index + 1 < count; ++index) {
                advances[index] += extra;
            }
        } else {
            // Here 40 stretched to 70 multiplies widths and advances alike by 1.75.
            const double scale = *length / total;
            for (qsizetype index = 0; index < count; ++index) {
                widths[index] *= scale;
                advances[index] *= scale;
            }
        }
        total = sum(advances);
    }
    // Uses the total after the text length adjustment. A middle anchor at 100 with a total of 40
    // starts at 80.
    double offset = startOffset;
    const TextAnchor anchor = resolveTextAnchor(styleElement);
    if (anchor == TextAnchor::end) {
        offset -= total;
    } else if (anchor == TextAnchor::middle) {
        offset -= total / 2;
    }
    const double fontSize = resolveHitTestFontSize(styleElement);
    const double length = metric.length(0);
    double consumed = 0;
    for (qsizetype index = 0; index < count; ++index) {
        // Clips each glyph to the path. On a length of 100, a glyph of width 10 at 95 keeps 95 to
        // 100, and one at -20 collapses to nothing; it makes no run but still moves the offset on.
        const double start = std::clamp(offset, 0.0, length);
        const double end = std::clamp(offset + widths.at(index), 0.0, length);
        if (start < end) {
            QPainterPath piece;
            metric.appendSegment(0, start, end, piece);
            // The direction is taken halfway along the clipped stretch, and the whole piece moves
            // by it. With tangent (1, 0) and centre -3 the piece shifts 3 upwards.
            const std::optional<QPointF> tangent = metric.tangentAt(0, std::clamp((start + end) / 2, 0.0, length));
            const double centre = resolveTextPathCenterOffset(measures.at(index), styleElement);
            if (tangent && centre != 0) {
                // Along the glyph's own up direction: the tangent turned a quarter towards +y.
                piece.translate(-tangent->y() * centre, tangent->x() * centre);
            }
            TextHitRun run;
            run.node = &element;
            run.path = piece;
            // Half the line height, held between a third of the font size and the full size:
            // height 18 at size 15 gives 9.
            run.strokeTolerance = std::clamp(measures.at(index).height / 2, fontSize / 3, fontSize);
            runs.append(run);
        }
        offset += advances.at(index);
        consumed += advances.at(index);
        // Stops once the offset is more than a font size past the end of the path. The returned
        // advance then covers only the characters reached, not the full total.
        if (offset > fontSize + length) {
            break;
        }
    }
    return consumed;
}
