#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QString>

#include <optional>
#include <utility>

class MkDocumentView;
class MkRichTextNode;

// The text of a selection inside one text node, as one reading gives it: the node, the range in
// the offset space the reading used (Markdown offsets for a Markdown selection, content offsets
// otherwise) and the text.
class SelectedText
{
public:
    SelectedText(std::shared_ptr<MkTextNode> node, DocumentTextRange range, QString text)
        : m_node(std::move(node)), m_range(range), m_text(std::move(text))
    {
    }

    const std::shared_ptr<MkTextNode> &node() const { return m_node; }
    const DocumentTextRange &range() const { return m_range; }
    const QString &text() const { return m_text; }

private:
    std::shared_ptr<MkTextNode> m_node;
    DocumentTextRange m_range;
    QString m_text;
};

// The three readings of a non-empty selection whose ends lie on one node. Each answers none when
// the selection does not have its shape or its clamped range is empty.
// Both ends in Markdown space: a slice of the node's Markdown.
std::optional<SelectedText> selectedMarkdownText(const MkDocumentView &view);
// A node that can be edited as plain text and whose Markdown is its display text: a slice of
// that text.
std::optional<SelectedText> selectedPlainText(const MkDocumentView &view);
// Both ends in content space on a formatted rich-text node: the Markdown of the content range,
// each run's part in its own markers, a complete link by its text, an image or formula whole.
std::optional<SelectedText> selectedRichText(const MkDocumentView &view);

// The first reading that applies: Markdown, plain text, rich text.
std::optional<SelectedText> selectedText(const MkDocumentView &view);

// The selection's start and end in the block's Markdown (a list item's prefix included), for the
// commands that wrap the selection in a link, card or todo. None without a non-empty selection in
// one node.
std::optional<std::pair<qsizetype, qsizetype>>
selectedMarkdownRangeInBlock(const MkDocumentView &view, const MkRichTextNode &block,
                             const SelectedText &selected);
