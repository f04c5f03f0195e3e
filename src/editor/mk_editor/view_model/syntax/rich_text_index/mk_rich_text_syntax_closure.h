#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_boundary.h"

#include <optional>

// An opening and a closing boundary of one delimiter family; either may be absent, never both.
// With both it is complete, with an opening only open-only, with a closing only close-only.
class MkRichTextSyntaxClosure
{
public:
    // Throws MkArgumentException when both are absent.
    MkRichTextSyntaxClosure(std::optional<MkRichTextClosureBoundary> opening,
                            std::optional<MkRichTextClosureBoundary> closing);

    const std::optional<MkRichTextClosureBoundary> &opening() const { return m_opening; }
    const std::optional<MkRichTextClosureBoundary> &closing() const { return m_closing; }

    qsizetype start() const { return m_opening ? m_opening->offset() : m_closing->offset(); }
    // Just after the closing marker; none without a closing.
    std::optional<qsizetype> end() const;
    qsizetype contentLength() const;

    bool isComplete() const { return m_opening && m_closing; }
    bool isOpenOnly() const { return m_opening && !m_closing; }
    bool isCloseOnly() const { return !m_opening && m_closing; }
    // Complete with something between the markers.
    bool isActive() const;
    // Complete with the closing marker right after the opening one.
    bool isEmpty() const;

    bool operator==(const MkRichTextSyntaxClosure &other) const = default;

private:
    std::optional<MkRichTextClosureBoundary> m_opening;
    std::optional<MkRichTextClosureBoundary> m_closing;
};
