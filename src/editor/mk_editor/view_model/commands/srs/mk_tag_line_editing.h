#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocumentView;
class MkInlineLinkNode;
class SelectedText;

// What the card and todo commands share: a block's line, the test for links in a text and the
// rewrite of a block from its new line.

// The block's inline Markdown: its Markdown without a list item's marker or a heading's "#".
QString richTextBlockLine(const MkRichTextNode &block);
// Whether the text, read as a paragraph's inline content, holds an inline link (reference links
// do not count).
bool textContainsInlineLink(const QString &text);
// A link label with "\", "[" and "]" escaped so it reads back as the same text.
QString escapeLinkLabel(const QString &label);

// Rebuilds the block's inline children from its new line and puts the caret at the end of the
// block's text.
void replaceRichTextBlockLine(MkDocumentView &view, MkRichTextNode &block, const QString &line);

// Replaces the selection's Markdown range in its block by the link built for the selected text,
// then as replaceRichTextBlockLine. `linkForLabel` answers none when no link can be built. Does
// nothing (and answers false) for a blank selection, one holding a link, a block other than
// `requiredBlock` when one is given, or a range outside the block.
bool wrapSelectedTextInLink(MkDocumentView &view, const SelectedText &selected,
                            const MkRichTextNode *requiredBlock,
                            const std::function<std::optional<QString>(const QString &)> &linkForLabel);

// The caret's offset in the link node's Markdown when the caret lies in that node, else the end
// of its Markdown; then, after the link was rewritten, the caret at that offset clamped to the
// link's new Markdown.
qsizetype caretMarkdownOffsetInLink(const MkDocumentView &view, const MkInlineLinkNode &link);
// Sets the link's target, marks it complete, refreshes its block's text and syntax index and
// moves the caret back into the link.
void rewriteLinkTarget(MkDocumentView &view, MkInlineLinkNode &link, MkRichTextNode &block,
                       const QString &target, qsizetype caretOffset);

