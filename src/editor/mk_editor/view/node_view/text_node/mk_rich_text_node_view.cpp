#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include <algorithm>

QList<MkRichTextNodeView::DisplayPiece> MkRichTextNodeView::displayPieces() const
{
    QList<DisplayPiece> pieces;
    const QString leading = leadingDisplayText();
    if (!leading.isEmpty())
        pieces.append({leading, false, nullptr});
    if (!viewModel() || !node().hasChildren()) {
        pieces.append({MkTextNodeView::displayText(), false, nullptr});
        return pieces;
    }
    for (const MkNodeViewModel::Ptr &child : viewModel()->childViewModels()) {
        const bool active = child->showsRawMarkdownByOwnState();
        const qsizetype length = child->getDisplayLength(active);
        const MkNodeKind kind = child->node().nodeKind();
        if (!active && isMkInlineObjectKind(kind)) {
            pieces.append({QString(QChar::ObjectReplacementCharacter), true, child});
            continue;
        }
        QString text;
        if (active)
            text = child->node().markdownText();
        else if (const auto *textNode = dynamic_cast<const MkTextNode *>(&child->node()))
            text = textNode->text();
        // The display length is what the offsets count; the text must match it exactly.
        if (text.size() > length)
            text.truncate(length);
        else if (text.size() < length)
            text.append(QString(length - text.size(), QLatin1Char(' ')));
        pieces.append({text, false, child});
    }
    return pieces;
}

QString MkRichTextNodeView::displayText() const
{
    QString text;
    for (const DisplayPiece &piece : displayPieces())
        text += piece.text;
    return text;
}

MkInlineSpan::Ptr MkRichTextNodeView::displaySpan() const
{
    QList<MkInlineSpan::Ptr> children;
    for (const DisplayPiece &piece : displayPieces())
        children.append(piece.placeholder ? MkInlineSpan::placeholder()
                                          : MkInlineSpan::text(piece.text));
    return MkInlineSpan::text(QString(), std::nullopt, children);
}

MkPlaceholderDimensionsBuilder MkRichTextNodeView::placeholderDimensionsBuilder() const
{
    QList<MkNodeViewModel::Ptr> objects;
    for (const DisplayPiece &piece : displayPieces()) {
        if (piece.placeholder)
            objects.append(piece.viewModel);
    }
    if (objects.isEmpty())
        return {};
    return [objects](double width) {
        QList<MkPlaceholderDimensions> dimensions;
        for (const MkNodeViewModel::Ptr &object : objects) {
            QSizeF size;
            if (auto *image = dynamic_cast<MkInlineImageNodeViewModel *>(object.get()))
                size = image->inlineLayoutSnapshot(width).occupancySize;
            else if (auto *math = dynamic_cast<MkInlineMathNodeViewModel *>(object.get()))
                size = math->placeholderMetrics().size;
            dimensions.append(MkPlaceholderDimensions{size, MkPlaceholderAlignment::bottom});
        }
        return dimensions;
    };
}

std::optional<qsizetype> rawInlineMarkdownOffsetAtClickBoundary(const MkNodeViewModel &viewModel,
                                                                qsizetype inlineDisplayOffset,
                                                                bool isActive,
                                                                bool activeForLength)
{
    if (isActive || !hasEditableRawDisplay(viewModel.node()))
        return std::nullopt;
    const qsizetype displayLength = viewModel.getDisplayLength(activeForLength);
    const qsizetype markdownLength = viewModel.node().markdownLength();
    const auto clamp = [markdownLength](qsizetype offset) {
        return std::clamp<qsizetype>(offset, 0, markdownLength);
    };
    const bool math = viewModel.node().nodeKind() == MkNodeKind::InlineMath;
    if (inlineDisplayOffset < 1)
        return clamp(math ? 1 : 0);
    if (inlineDisplayOffset >= displayLength)
        return clamp(math ? markdownLength - 1 : markdownLength);
    return std::nullopt;
}
