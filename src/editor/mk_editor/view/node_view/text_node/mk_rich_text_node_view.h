#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include <optional>

class MkNodeViewModel;

// The view of a rich-text block: its inline children one after the other, each rendered or,
// while render-active, as its raw Markdown; images, media and formulas stand as one placeholder
// of their size when they are not shown raw.
class MkRichTextNodeView : public MkTextNodeView
{
public:
    using MkTextNodeView::MkTextNodeView;

protected:
    QString displayText() const override;
    MkInlineSpan::Ptr displaySpan() const override;
    MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder() const override;

    // Text shown before the inline children (a visible heading marker).
    virtual QString leadingDisplayText() const { return {}; }

private:
    struct DisplayPiece
    {
        QString text;
        bool placeholder = false;
        MkNodeViewModel::Ptr viewModel;
    };
    QList<DisplayPiece> displayPieces() const;
};

// Where a click at the edge of a shown inline node lands in its raw Markdown, so that the caret
// ends outside the node's markers: none for an active node or one without a raw display, and
// none strictly inside. Formulas keep the caret inside their "$" delimiters.
std::optional<qsizetype> rawInlineMarkdownOffsetAtClickBoundary(const MkNodeViewModel &viewModel,
                                                                qsizetype inlineDisplayOffset,
                                                                bool isActive,
                                                                bool activeForLength);
