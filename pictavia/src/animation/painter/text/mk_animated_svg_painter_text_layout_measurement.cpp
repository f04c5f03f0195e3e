/*
 * Works out how far a text's textLength stretches or squeezes it. The natural width of the element
 * and its nested tspans is compared with the wanted length, and the result is either a scale
 * factor or an extra amount of letter spacing. Widths are summed recursively, because a tspan's
 * style is resolved against its parent's, while characters need no style and are counted with an
 * explicit stack.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <algorithm>
#include <limits>

namespace {

// An "a" followed by one surrogate pair has three UTF-16 units and counts as 2; an unpaired
// surrogate counts as one.
qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!(text.at(at).isLowSurrogate() && at > 0 && text.at(at - 1).isHighSurrogate())) {
            ++count;
        }
    }
    return count;
}

} // namespace

TextLengthDistribution
AnimatedSvgPainter::computeTextLengthDistribution(SvgNode &node, const ResolvedTextStyle &style)
{
    const std::optional<double> length = AnimatedSvgPictureState::resolveTextLength(node);
    // Written as a negation so that NaN is rejected along with zero and negative lengths.
    if (!length || !(*length > 0)) {
        return {};
    }
    const double width = computeNestedTspanTotalWidth(node, style);
    if (!(width > 0)) {
        return {};
    }
    if (resolveLengthAdjust(node) == SvgTextLengthAdjust::spacingAndGlyphs) {
        return {TextLengthDistributionMode::scale, *length / width};
    }
    const int characters = countNestedCharacters(node);
    if (characters <= 1) {
        return {};
    }
    // Length 200 over width 150 with 11 characters leaves 50 for 10 gaps, so 5 each; a length
    // below the width gives a negative amount.
    return {TextLengthDistributionMode::spacing, (*length - width) / (characters - 1)};
}

double AnimatedSvgPainter::computeNestedTspanTotalWidth(SvgNode &node,
                                                        const ResolvedTextStyle &style)
{
    // The depth counter is shared with the paint walk, so the increment below must be matched
    // before returning.
    if (m_walkDepth >= kMaxWalkDepth) {
        return 0;
    }
    ++m_walkDepth;
    double width = 0;
    if (const std::optional<QString> text =
            extractTextContentWithWhitespaceNormalization(node, nullptr)) {
        width += buildTextParagraph(*text, style)->maxIntrinsicWidth();
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        if (child->tag() == u"tspan") {
            width += computeNestedTspanTotalWidth(*child, resolveTextStyle(*child, &style));
        }
    }
    --m_walkDepth;
    return width;
}

int AnimatedSvgPainter::countNestedCharacters(SvgNode &node)
{
    // Iterative: tspans may nest deeper than the stack allows.
    qsizetype count = 0;
    QList<SvgNode *> pending = {&node};
    while (!pending.isEmpty()) {
        SvgNode *current = pending.takeLast();
        if (const std::optional<QString> text =
                extractTextContentWithWhitespaceNormalization(*current, nullptr)) {
            count += codePointCount(*text);
        }
        for (const std::shared_ptr<SvgNode> &child : current->children()) {
            if (child->tag() == u"tspan") {
                pending.append(child.get());
            }
        }
    }
    return int(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
}
