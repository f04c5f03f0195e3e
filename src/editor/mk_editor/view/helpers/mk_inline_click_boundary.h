#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QPointF>
#include <QRectF>
#include <QtGlobal>

#include <functional>
#include <optional>

class MkInlineMathNode;
class MkNodeViewModel;
class MkRichTextNodeViewModel;

// Where a click at the edge of a shown inline node lands in its raw Markdown, so that the caret
// ends outside the node's markers: none for an active node or one without a raw display, and
// none strictly inside. Formulas keep the caret inside their "$" delimiters. `activeForLength`
// is the activity the node's display length is measured with.
std::optional<qsizetype> rawInlineMarkdownOffsetAtClickBoundary(const MkNodeViewModel &viewModel,
                                                                qsizetype inlineDisplayOffset,
                                                                bool isActive,
                                                                bool activeForLength);
// Where a click on a typeset formula's placeholder lands in its "$...$" Markdown: proportionally
// across the TeX source, always inside the delimiters.
qsizetype rawInlineMathMarkdownOffsetAtPlaceholderClick(const MkInlineMathNode &math,
                                                        const QRectF &box, QPointF point);

// The Markdown-space position on the inline child of a rich-text block that holds a block
// display offset (counted without a paragraph's leading text): at a shown node's edge outside
// its markers, inside a node shown raw as it is, else where the node's raw display puts that
// character. When `afterChild` answers true for the child and its inline offset, the position
// follows the child's whole Markdown. None without a child there.
std::optional<DocumentPosition> inlineMarkdownPositionAtBlockDisplayOffset(
    const MkRichTextNodeViewModel &block, qsizetype offset, const std::optional<QString> &activeId,
    MkPositionAffinity affinity,
    const std::function<bool(const MkNodeViewModel &child, qsizetype inlineOffset)> &afterChild = {});
