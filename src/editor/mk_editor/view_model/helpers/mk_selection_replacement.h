#pragma once

#include <QString>

class MkDocumentView;

// Replacing the selection by new text, whatever it spans. The node tree changes in place through
// recorded operations, so the caller's history transaction takes the change set; the caret is
// set silently where the new text ends.

// Tries the strategies below in this order and stops at the first that replaces; false when
// none applies.
bool replaceSelection(MkDocumentView &view, const QString &text);

// The strategies, each false and without a change when the selection does not have its shape.
// Blocks rebuilt from Markdown take the caret from the caret sentinel put after the new text,
// unless that Markdown already holds the sentinel character, which is then the user's own: no
// sentinel is added and the caret goes to the new text's end in the first new text node.
//
// A selection that boundary sides widened: the top blocks it touches, written out with their
// source, are read again with the new text in place of the widened range.
bool replaceBoundaryAdjustedSelection(MkDocumentView &view, const QString &text);
// Ends in Markdown space on top blocks, one of them shown as raw Markdown (not a text node, or a
// paragraph or code block not parsed yet): the top blocks from start to end are read again.
bool replaceRawTopBlockSelection(MkDocumentView &view, const QString &text);
// Deleting across two text blocks that are top blocks themselves: the text before the start and
// after the end are joined and read again.
bool deleteCrossTopBlockSelection(MkDocumentView &view, const QString &text);
// Across two text blocks: the text blocks between them are replaced by what the text before the
// start, the new text and the text after the end read as; items of one list stay in the list at
// the first item's level.
bool replaceCrossBlockSelection(MkDocumentView &view, const QString &text);
// Within one node in Markdown space: the node takes its Markdown with the range replaced (an
// inline run's block, with the range in the run's part of the block's Markdown).
bool replaceMarkdownSelectionInNode(MkDocumentView &view, const QString &text);
// Within one node that is edited as plain text.
bool replacePlainTextSelection(MkDocumentView &view, const QString &text);
// Within one formatted rich-text node in content space: the new text is unformatted.
bool replaceRichTextSelection(MkDocumentView &view, const QString &text);
