#pragma once

#include <QPointF>
#include <QRectF>
#include <QtGlobal>

#include <optional>

class MkInlineMathNode;
class MkNodeViewModel;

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
