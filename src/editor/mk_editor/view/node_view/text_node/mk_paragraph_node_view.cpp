#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"

#include <algorithm>

MkParagraphNode &MkParagraphNodeView::paragraphNode() const
{
    return static_cast<MkParagraphNode &>(node());
}

const MkParagraphNodeViewModel *MkParagraphNodeView::paragraphViewModel() const
{
    return dynamic_cast<const MkParagraphNodeViewModel *>(viewModel().get());
}

int MkParagraphNodeView::headingLevel() const
{
    if (const MkParagraphNodeViewModel *model = paragraphViewModel())
        return model->headingLevel();
    return std::clamp(paragraphNode().headingLevel().value_or(0), 0, 6);
}

MkTextStyle MkParagraphNodeView::blockStyle(const MkNodeBuildContext &context) const
{
    const int level = headingLevel();
    if (level == 0)
        return bodyStyle(context);
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.headingSizeForLevel(level);
    style.height = context.typography.headingLineHeight;
    style.fontWeight = 700;
    return style;
}

MkEdgeInsets MkParagraphNodeView::blockInsets(const MkNodeBuildContext &context) const
{
    return headingLevel() == 0 ? context.typography.paragraphPadding
                               : context.typography.headingPadding;
}

std::shared_ptr<MkRenderBox> MkParagraphNodeView::build(const MkNodeBuildContext &context)
{
    const MkTextStyle style = blockStyle(context);
    const QSet<QString> active = effectiveRenderActiveIds();
    const MkParagraphNodeViewModel *model = paragraphViewModel();
    const QString leading = model && model->isLeadingTextVisible() ? model->leadingText() : QString();

    // After a long line was read on, only the new children are walked; `children` are then
    // the children that take placeholders, which is all the rest needs.
    QList<MkNode::Ptr> children;
    std::optional<InlineText> built =
        buildAppendedInlineText(m_appendBase.get(), style, context, active, children);
    // Runs hold no leading marker: a line that shows one now is built in spans.
    if (built && !leading.isEmpty() && built->span->hasStyleRuns())
        built.reset();
    const bool appended = built.has_value();
    if (!appended) {
        children = inlineChildNodes();
        // A line shown with its leading marker is built in spans, like any short one.
        const bool preferRuns =
            leading.isEmpty() && (paragraphNode().hasPendingTail() || isLongForStyleRuns());
        built = buildOwnInlineText(children, style, context, active, preferRuns);
    }
    MkInlineSpan::Ptr span;
    QList<DocumentTextRange> codeRanges;
    QString text = leading;
    MkPlaceholderDimensionsBuilder placeholders;
    if (built) {
        if (leading.isEmpty()) {
            // The built top span already is the block's: a copy of its children would cost a
            // long line read on every child once more at every step.
            span = built->span;
        } else {
            QList<MkInlineSpan::Ptr> spans{MkInlineSpan::text(leading)};
            spans.append(built->span->children());
            span = MkInlineSpan::text(QString(), style, spans);
        }
        // Without a leading marker the ranges are the built ones, shared rather than copied.
        if (leading.isEmpty()) {
            codeRanges = built->inlineCodeRanges;
        } else {
            for (const DocumentTextRange &range : built->inlineCodeRanges)
                codeRanges.append(DocumentTextRange(range.contentStart() + leading.size(),
                                                    range.contentEnd() + leading.size()));
        }
        text += built->text;
        placeholders = placeholderDimensionsBuilder(children, active);
        rememberBuiltSpans(*built, span, leading.isEmpty() ? 0 : 1, context);
        // Only a line read in part is read on.
        if (paragraphNode().hasPendingTail()) {
            rememberAppendBase(m_appendBase, *built, children, appended, active, style,
                               leading.size(), text.size());
        } else {
            m_appendBase.reset();
        }
    } else {
        text += paragraphNode().text();
        m_appendBase.reset();
    }
    // Headings put the caret at the font's size, body text at its line height.
    const double caretHeight = headingLevel() > 0 ? style.fontSize.value_or(28)
                                                  : lineHeightOf(style);
    text = sharedWithNodeText(text);
    textRenderState().updateTextLayoutFields(span, std::static_pointer_cast<MkTextNode>(nodePtr()),
                                             blockInsets(context), text, style, caretHeight,
                                             codeRanges, std::move(placeholders));
    // The unread end of a long line takes estimated room below the text read, like an
    // unrealised block's estimate; it is read before it comes into view.
    if (const std::shared_ptr<MkTextNodeLayout> &layout = textLayout()) {
        if (appended) {
            layout->noteTextAppended();
        }
        layout->setTrailingEstimateCharacters(unreadTextEstimate());
    }
    if (built) {
        placeInlineAtomViews(children, active, style, context);
    }
    rememberBuildColors(context);
    return buildTextLayoutWidget();
}

qsizetype MkParagraphNodeView::unreadTextEstimate() const
{
    const MkParagraphPendingTail *tail = paragraphNode().pendingTail();
    if (!tail) {
        return 0;
    }
    // The unread Markdown shows as fewer characters than it has, as the part read does: at
    // the part read's ratio, the room below it is where the view reading on expects it.
    const qsizetype unread = tail->source().size();
    const qsizetype shown = paragraphNode().text().size();
    if (tail->from <= 0 || shown <= 0) {
        return unread;
    }
    return qsizetype(double(unread) * std::min(1.0, double(shown) / double(tail->from)));
}

void MkParagraphNodeView::noteInlineChildrenAppended(qsizetype before)
{
    if (m_appendBase) {
        m_appendBase->appended = AppendBase::Appended{before};
    }
}

DocumentPosition MkParagraphNodeView::resolveInlinePosition(const DocumentPosition &position,
                                                            std::optional<QPointF> localPosition)
{
    const MkParagraphNodeViewModel *model = paragraphViewModel();
    if (!model)
        return position;
    qsizetype offset = position.offset();
    const bool leadingVisible = model->isLeadingTextVisible();
    const qsizetype leadingLength = model->leadingTextLength();
    if (leadingVisible && offset <= leadingLength)
        return DocumentPosition(nodePtr(), TextNodePosition(offset), position.affinity(),
                                OffsetSpace::markdown);
    if (leadingLength > 0 && !leadingVisible && offset == 0)
        return DocumentPosition(nodePtr(), TextNodePosition(model->inlineSourceOffset()),
                                position.affinity(), OffsetSpace::markdown);
    if (localPosition) {
        if (std::optional<DocumentPosition> math
            = mathPlaceholderPositionAtClick(*model, position.affinity(), *localPosition))
            return *math;
    }
    if (leadingVisible)
        offset = std::max<qsizetype>(0, offset - leadingLength);
    // The rest is the rich-text resolution over the inline content.
    return MkRichTextNodeView::resolveInlinePosition(
        DocumentPosition(position.node(), TextNodePosition(offset), position.affinity(),
                         position.offsetSpace()),
        localPosition);
}
