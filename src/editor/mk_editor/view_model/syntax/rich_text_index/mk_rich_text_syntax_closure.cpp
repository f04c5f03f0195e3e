/*
 * Checks a closure when it is made and derives its end and content measures from the boundaries,
 * so at least one boundary is present afterwards.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_closure.h"

#include "foundation/mk_exceptions.h"

MkRichTextSyntaxClosure::MkRichTextSyntaxClosure(std::optional<MkRichTextClosureBoundary> opening,
                                                 std::optional<MkRichTextClosureBoundary> closing)
    : m_opening(std::move(opening)), m_closing(std::move(closing))
{
    if (!m_opening && !m_closing) {
        throw MkArgumentException(
            QStringLiteral("A syntax closure needs an opening or a closing boundary."));
    }
}

std::optional<qsizetype> MkRichTextSyntaxClosure::end() const
{
    if (!m_closing) {
        return std::nullopt;
    }
    return m_closing->offset() + m_closing->markerLength();
}

qsizetype MkRichTextSyntaxClosure::contentLength() const
{
    if (!isComplete()) {
        return 0;
    }
    // For "**ab**" the opening lies at 0, the closing at 4 and the marker is 2 long, so the
    // content is 4 - 0 - 2 = 2.
    return m_closing->offset() - m_opening->offset() - m_opening->markerLength();
}

bool MkRichTextSyntaxClosure::isActive() const
{
    // Completeness is tested first because the rest reads both boundaries.
    return isComplete() && m_opening->offset() + m_opening->markerLength() < m_closing->offset();
}

bool MkRichTextSyntaxClosure::isEmpty() const
{
    return isComplete() && m_closing->offset() == m_opening->offset() + m_opening->markerLength();
}
