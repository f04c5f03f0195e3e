#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "theme/mk_text_style.h"

#include <QString>

#include <optional>

class MkImeCompositionSession;

// A node's display text with an input-method composition spliced in, as its text layout shows
// it: the replaced range swapped for the platform's editing text, which is underlined.
// "Document" offsets count the display text before splicing, "projected" offsets the text here.
class MkImeTextProjection
{
public:
    MkImeTextProjection(QString text, MkInlineSpan::Ptr span, qsizetype documentLength,
                        DocumentTextRange replacedRange, qsizetype composedLength,
                        qsizetype caretOffset, DocumentTextRange composingRange);

    const QString &text() const { return m_text; }
    const MkInlineSpan::Ptr &span() const { return m_span; }
    qsizetype documentLength() const { return m_documentLength; }
    const DocumentTextRange &replacedRange() const { return m_replacedRange; }
    qsizetype composedLength() const { return m_composedLength; }
    // Where the input method's caret stands in `text`.
    qsizetype caretOffset() const { return m_caretOffset; }
    // The region still being composed, in offsets of `text`.
    const DocumentTextRange &composingRange() const { return m_composingRange; }

    // An offset inside the replaced range lands at its start; offsets after it move by the
    // difference in length.
    qsizetype documentDisplayOffsetToProjectedOffset(qsizetype offset) const;
    // An offset inside the composed text lands at the start of the replaced range.
    qsizetype projectedOffsetToDocumentDisplayOffset(qsizetype offset) const;

private:
    QString m_text;
    MkInlineSpan::Ptr m_span;
    qsizetype m_documentLength;
    DocumentTextRange m_replacedRange;
    qsizetype m_composedLength;
    qsizetype m_caretOffset;
    DocumentTextRange m_composingRange;
};

// The projection of a composition onto a node's display text and span (none: one plain run of
// the text in the base style), or none when the replaced range lies outside the text or the
// span does not match the text's length (a span built for an older text).
std::optional<MkImeTextProjection> projectImeComposition(const MkInlineSpan::Ptr &span,
                                                         const QString &text,
                                                         const MkImeCompositionSession &composition,
                                                         const MkTextStyle &baseStyle);
