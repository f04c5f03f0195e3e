/*
 * Splices a composition into a node's text and span for display, and translates offsets between
 * the two texts. projectImeComposition checks the replaced range, cuts the span before and after
 * it with sliceInlineSpan, and puts the underlined text between the halves; the string is spliced
 * in the same way, so both count the same offsets. The resulting projection keeps the lengths that
 * its two offset mappings need.
 */
#include "editor/mk_editor/view/ime/mk_ime_text_projection.h"

#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"

#include <algorithm>

namespace {

// The part start..end of a span, or none when nothing of it lies there. A placeholder cannot
// be cut, so it survives only when the range is exactly its one character.
MkInlineSpan::Ptr sliceInlineSpan(const MkInlineSpan::Ptr &span, qsizetype start, qsizetype end)
{
    if (!span) {
        return nullptr;
    }
    const qsizetype length = span->length();
    // The start is clamped first and the end then to no less than the start, so a range outside
    // the span or a reversed one comes out empty.
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    if (start == end) {
        return nullptr;
    }
    if (span->isPlaceholder()) {
        return start == 0 && end == 1 ? span : nullptr;
    }
    const QString &own = span->ownText();
    const qsizetype ownStart = std::min(start, own.size());
    const qsizetype ownEnd = std::min(end, own.size());
    QString text = own.mid(ownStart, ownEnd - ownStart);
    QList<MkInlineSpan::Ptr> children;
    // A span's own text comes before its children. With own text "ab" and a child "cde", the slice
    // 1..4 takes "b" from the own text and asks the child for -1..2, which its clamp makes 0..2,
    // "cd".
    qsizetype before = own.size();
    for (const MkInlineSpan::Ptr &child : span->children()) {
        const qsizetype childLength = child->length();
        if (auto slice = sliceInlineSpan(child, start - before, end - before)) {
            children.append(std::move(slice));
        }
        before += childLength;
    }
    if (text.isEmpty() && children.isEmpty()) {
        return nullptr;
    }
    return MkInlineSpan::text(std::move(text), span->sharedStyle(), std::move(children));
}

} // namespace

MkImeTextProjection::MkImeTextProjection(QString text, MkInlineSpan::Ptr span,
                                         qsizetype documentLength,
                                         DocumentTextRange replacedRange,
                                         qsizetype composedLength, qsizetype caretOffset,
                                         DocumentTextRange composingRange)
    : m_text(std::move(text)), m_span(std::move(span)), m_documentLength(documentLength),
      m_replacedRange(replacedRange), m_composedLength(composedLength),
      m_caretOffset(caretOffset), m_composingRange(composingRange)
{
}

qsizetype MkImeTextProjection::documentDisplayOffsetToProjectedOffset(qsizetype offset) const
{
    const qsizetype start = m_replacedRange.contentStart();
    const qsizetype end = m_replacedRange.contentEnd();
    offset = std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(0, m_documentLength));
    if (offset <= start) {
        return offset;
    }
    // With a document of 10, a replaced range 3..5 and 4 composed characters, 6 becomes 6 - 5 + 3
    // + 4 = 8, while 4 and 5 both give 3.
    if (offset > end) {
        return offset - end + start + m_composedLength;
    }
    return start;
}

qsizetype MkImeTextProjection::projectedOffsetToDocumentDisplayOffset(qsizetype offset) const
{
    const qsizetype start = m_replacedRange.contentStart();
    const qsizetype end = m_replacedRange.contentEnd();
    const qsizetype documentLength = std::max<qsizetype>(0, m_documentLength);
    const qsizetype projectedLength =
        std::max<qsizetype>(0, documentLength + m_composedLength + start - end);
    offset = std::clamp<qsizetype>(offset, 0, projectedLength);
    qsizetype result = start;
    // The inverse with the same numbers: the projected text has 12 characters, 8 becomes 8 + 5 - 4
    // - 3 = 6, and 4 to 7 give 3.
    if (offset <= start) {
        result = offset;
    } else if (offset > start + m_composedLength) {
        result = offset + end - m_composedLength - start;
    }
    return std::clamp<qsizetype>(result, 0, documentLength);
}

std::optional<MkImeTextProjection> projectImeComposition(const MkInlineSpan::Ptr &span,
                                                         const QString &text,
                                                         const MkImeCompositionSession &composition,
                                                         const MkTextStyle &baseStyle)
{
    const qsizetype start = composition.replacedRange().contentStart();
    const qsizetype end = composition.replacedRange().contentEnd();
    // Checked before the cutting, since the range was fixed when the composition began and the
    // text given here may be shorter by now.
    if (start < 0 || start > end || end > text.size()) {
        return std::nullopt;
    }

    const MkImeEditingValue &value = composition.value();
    const qsizetype composedLength = value.text.size();
    // Without a named region the platform is composing all of its text.
    qsizetype composingStart = 0;
    qsizetype composingEnd = composedLength;
    if (value.composingRange) {
        composingStart = std::clamp<qsizetype>(value.composingRange->contentStart(), 0,
                                               composedLength);
        composingEnd = std::clamp<qsizetype>(value.composingRange->contentEnd(), composingStart,
                                             composedLength);
    }
    const qsizetype caret = value.selectionExtent < 0
        ? composedLength
        : std::clamp<qsizetype>(value.selectionExtent, 0, composedLength);

    // Composing is rare and brief: a long block's style runs are cut as ordinary spans.
    const MkInlineSpan::Ptr source =
        span ? MkInlineSpan::expandStyleRuns(span) : MkInlineSpan::text(text, baseStyle);
    if (source->length() != text.size()) {
        return std::nullopt;
    }

    QList<MkInlineSpan::Ptr> children;
    if (auto before = sliceInlineSpan(source, 0, start)) {
        children.append(std::move(before));
    }
    // The style sets the underline alone. The composed span is a child of the new root in the base
    // style, beside the cut spans, so it takes no style from the span it interrupts.
    MkTextStyle underlined;
    underlined.decoration = MkTextDecoration{.underline = true};
    children.append(MkInlineSpan::text(value.text, underlined));
    if (auto after = sliceInlineSpan(source, end, text.size())) {
        children.append(std::move(after));
    }

    // For "hello" with 1..3 replaced by "abc" the text becomes "habclo"; a caret at the end of the
    // composed text stands at 1 + 3 = 4, and a region composing all of it is 1..4.
    QString projected = text;
    projected.replace(start, end - start, value.text);
    return MkImeTextProjection(std::move(projected),
                               MkInlineSpan::text(QString(), baseStyle, std::move(children)),
                               text.size(), DocumentTextRange(start, end), composedLength,
                               start + caret,
                               DocumentTextRange(start + composingStart, start + composingEnd));
}
