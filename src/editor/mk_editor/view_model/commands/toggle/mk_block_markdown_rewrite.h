#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class MkDocumentView;
class MkRichTextNode;
class MkTextNode;

// Rewrites of one text node through its Markdown, shared by the wrapping and link commands.

// A rich-text block takes the inline part of the new Markdown (a list item's or heading's prefix
// stays as it was) and its inline children are parsed from it; another text node, such as a code
// body, takes the string as its text.
void replaceTextNodeMarkdown(MkDocumentView &view, MkTextNode &node, const QString &markdown);

// Where the caret goes for an offset of the node's Markdown: in a rich-text block the inline
// node whose Markdown holds it, in Markdown space. Otherwise, or when no inline node holds it, a
// Markdown-space position on the node itself, clamped to its Markdown unless `clampFallback` is
// false.
DocumentPosition positionForNodeMarkdownOffset(MkTextNode &node, qsizetype offset,
                                               bool clampFallback = true);

// Where a formatting command acts without a selection: its own position, else the caret, inside
// a rich-text block, with the block's Markdown, the position's block Markdown offset (clamped to
// it) and content offset, and the word at that content offset.
struct MkRichTextActionPlace
{
    DocumentPosition position;
    std::shared_ptr<MkRichTextNode> block;
    QString markdown;
    qsizetype markdownOffset = 0;
    qsizetype contentOffset = 0;
    // None when no word holds the content offset.
    std::optional<MkWordRange> word;

    // The word's start and end in the block's Markdown.
    std::pair<qsizetype, qsizetype> wordMarkdownRange() const;
};

// None without a position or outside rich text. With `caretActiveInline` the offsets read the
// caret-active inline node as shown raw.
std::optional<MkRichTextActionPlace>
richTextActionPlace(MkDocumentView &view, const std::optional<DocumentPosition> &ownPosition,
                    bool caretActiveInline);
