/*
 * Builds the render boxes of a text node and supplies the rectangles painted around its text. A
 * build fills the render state with text and style, then wires the text box to this view; later
 * paints ask decorations() for the current code, search, link, selection and spelling layers.
 * Selections, search matches and misspellings reach the layout through Markdown offsets, because
 * the displayed text can differ from the content. The layout must be set up before the box is
 * built, while the layers just stay empty without it.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"
#include "foundation/mk_exceptions.h"

#include <algorithm>

namespace {

MkDocumentRootNodeView *rootOf(const MkNodeView &view)
{
    return view.rootView();
}

} // namespace

// The node is checked once the base owns it, hence the access through this->node(), as the
// parameter has been moved from. textNode() relies on this check for its unchecked cast.
MkTextNodeView::MkTextNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkTextNodeRenderState>())
{
    if (!dynamic_cast<MkTextNode *>(&this->node()))
        throw MkArgumentException(QStringLiteral("A text node view needs a text node."));
}

// Same check as above, but the render state is left to makeRenderState() instead of being
// allocated here.
MkTextNodeView::MkTextNodeView(MkNode::Ptr node, LazyRenderState)
    : MkNodeView(std::move(node), RenderStateOnFirstUse{})
{
    if (!dynamic_cast<MkTextNode *>(&this->node()))
        throw MkArgumentException(QStringLiteral("A text node view needs a text node."));
}

// Must give the same type that the eager constructor passes, so that a view's state does not
// depend on how it was constructed.
std::unique_ptr<MkNodeRenderState> MkTextNodeView::makeRenderState() const
{
    return std::make_unique<MkTextNodeRenderState>();
}

MkTextNodeView::~MkTextNodeView() = default;

MkTextNode &MkTextNodeView::textNode() const
{
    return static_cast<MkTextNode &>(node());
}

// The root view's model has priority, and this view's own model is consulted only when there is no
// root view or it has no model. A root model of another type gives null without trying the
// fallback.
MkDocumentRootNodeViewModel *MkTextNodeView::rootViewModelOrNull() const
{
    MkDocumentRootNodeView *root = rootView();
    if (root && root->viewModel())
        return dynamic_cast<MkDocumentRootNodeViewModel *>(root->viewModel().get());
    if (viewModel())
        return viewModel()->rootNodeViewModel();
    return nullptr;
}

// Works on a copy of the base style and replaces only size and line height, so colour, family and
// the rest are inherited from the context.
MkTextStyle MkTextNodeView::bodyStyle(const MkNodeBuildContext &context)
{
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.bodyFontSize;
    style.height = context.typography.bodyLineHeight;
    return style;
}

MkTextStyle MkTextNodeView::codeStyle(const MkNodeBuildContext &context)
{
    MkTextStyle style = context.baseTextStyle;
    style.fontFamily = kMkInlineCodeFontFamily;
    style.fontFamilyFallback = kMkInlineCodeFontFamilyFallback;
    style.fontSize = context.typography.codeBlockFontSize;
    style.height = context.typography.codeBlockLineHeight;
    return style;
}

// The style's height is a multiplier of the font size, not a length: size 14 with height 1.5 gives
// 21. Unset values count as 16 and 1.
double MkTextNodeView::lineHeightOf(const MkTextStyle &style)
{
    return style.fontSize.value_or(16) * style.height.value_or(1);
}

// Code bodies differ from ordinary text in two ways here: they take the code style and they get no
// paragraph padding.
std::shared_ptr<MkRenderBox> MkTextNodeView::build(const MkNodeBuildContext &context)
{
    const bool code = node().nodeKind() == MkNodeKind::CodeBody;
    const MkTextStyle style = code ? codeStyle(context) : bodyStyle(context);
    const MkEdgeInsets insets = code ? MkEdgeInsets{} : context.typography.paragraphPadding;
    auto textNodePtr = std::static_pointer_cast<MkTextNode>(nodePtr());
    // Has to precede buildTextLayoutWidget(), which reads the layout and the insets from the
    // render state and throws when there is no layout.
    textRenderState().updateTextLayoutFields(nullptr, textNodePtr, insets, textNode().text(), style,
                                             lineHeightOf(style));
    rememberBuildColors(context);
    return buildTextLayoutWidget();
}

std::shared_ptr<MkRenderBox> MkTextNodeView::buildTextLayoutWidget()
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    if (!layout)
        throw MkStateException(
            QStringLiteral("Text layout has not been initialized for node \"%1\".").arg(nodeId()));
    const MkDocumentRootNodeView *root = rootView();
    // Called on each build, with null when the root has no composition, so that the layout is
    // always told the current input method state.
    layout->applyImeComposition(root && root->imeComposition() ? &*root->imeComposition() : nullptr);

    const std::shared_ptr<MkTextNodeBox> &textBox = textRenderState().textLayoutKey();
    BoxState &state = boxState();
    // The remembered box is held weakly, so a box that has been destroyed or replaced no longer
    // compares equal and the new one gets its handlers. An unchanged box keeps them and only needs
    // a repaint.
    if (state.handlersBox.lock() == textBox) {
        // The decorations are asked for again at the next paint, as when they were set.
        textBox->markNeedsPaint();
    } else {
        installTextBoxHandlers(*textBox);
        state.handlersBox = textBox;
    }
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(textRenderState().insets());
    // Replaces the whole child list, so repeated builds do not stack up text boxes.
    box->setChildren({textBox});
    return box;
}

// Created on first use, so a view that is never built or asked for links does not carry this
// state.
MkTextNodeView::BoxState &MkTextNodeView::boxState()
{
    if (!m_boxState)
        m_boxState = std::make_unique<BoxState>(*this);
    return *m_boxState;
}

// The box gets a plain pointer to the state together with the alive token. The token is made once
// and handed again to a later box, so all boxes of this view refer to the same one.
void MkTextNodeView::installTextBoxHandlers(MkTextNodeBox &textBox)
{
    BoxState &state = boxState();
    if (!state.alive) {
        state.alive = std::make_shared<bool>(true);
    }
    textBox.setClient(&state, state.alive);
}

// A text node has no inline position to refine at this level, so the position comes back unchanged
// and the point is ignored.
DocumentPosition MkTextNodeView::resolveInlinePosition(const DocumentPosition &position,
                                                       std::optional<QPointF>)
{
    return position;
}

// ---- offsets ----------------------------------------------------------------------------------

std::optional<qsizetype>
MkTextNodeView::layoutOffsetForDocumentPosition(const std::optional<DocumentPosition> &position) const
{
    // Only positions on this very node are answered; one on an inline child gives none, unlike in
    // markdownOffsetInThisNode().
    if (!position || !position->node() || !position->node()->hasSameId(node()))
        return std::nullopt;
    // A content offset is used as the layout offset as it stands; only Markdown offsets need a
    // conversion.
    if (position->offsetSpace() == OffsetSpace::content)
        return position->offset();
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get())) {
        const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
        const MkNode::Ptr active = root ? root->caretActiveNode() : nullptr;
        return richText->blockMarkdownOffsetToBlockDisplayOffset(
            position->offset(),
            active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt);
    }
    // Outside rich text the layout shows the content itself, so the content offset is already the
    // answer.
    return node().markdownOffsetToContentOffset(position->offset());
}

// Both ends are converted with the same set of active nodes. That set decides how Markdown offsets
// map to the display, so mixing two sets could give a range that does not fit the text shown.
DocumentTextRange MkTextNodeView::markdownRangeToLayoutRange(const DocumentTextRange &range) const
{
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get())) {
        const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
        const QSet<QString> active = root ? root->effectiveRenderActiveNodeIds() : QSet<QString>();
        return DocumentTextRange(
            richText->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(range.contentStart(),
                                                                              active),
            richText->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(range.contentEnd(),
                                                                              active));
    }
    return DocumentTextRange(node().markdownOffsetToContentOffset(range.contentStart()),
                             node().markdownOffsetToContentOffset(range.contentEnd()));
}

// The way back from markdownRangeToLayoutRange(), with the same set of active nodes. The result is
// always in Markdown offsets, the space that markdownSelectionRangeForNode() requires of both
// ends.
DocumentPosition MkTextNodeView::selectionPositionForLayoutOffset(qsizetype offset,
                                                                  MkPositionAffinity affinity) const
{
    qsizetype markdownOffset = 0;
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get())) {
        const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
        // A list item's answer already counts its marker prefix.
        markdownOffset = richText->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
            offset, root ? root->effectiveRenderActiveNodeIds() : QSet<QString>());
    } else {
        markdownOffset = node().contentOffsetToMarkdownOffset(offset);
    }
    return DocumentPosition(nodePtr(), TextNodePosition(markdownOffset), affinity,
                            OffsetSpace::markdown);
}

// Accepts a position on this node, or on a direct child of it when it is a rich text; a child's
// offset is then shifted to count from the start of the block. Deeper descendants, other nodes and
// content offsets give none.
std::optional<qsizetype> MkTextNodeView::markdownOffsetInThisNode(const DocumentPosition &position) const
{
    if (position.offsetSpace() != OffsetSpace::markdown || !position.node())
        return std::nullopt;
    const MkNode &positionNode = *position.node();
    if (positionNode.hasSameId(node()))
        return position.offset();
    const MkNode *parent = positionNode.parent();
    if (parent && parent->hasSameId(node()) && dynamic_cast<const MkRichTextNode *>(&node()))
        return node().inlineMarkdownOffsetToBlockMarkdownOffset(positionNode, position.offset());
    return std::nullopt;
}

std::optional<DocumentTextRange>
MkTextNodeView::markdownSelectionRangeForNode(const DocumentSelection &selection) const
{
    // Example: a selection runs from offset 4 of a paragraph of length 10, across one of length 8,
    // to offset 3 of a third. The first gets 4 to 10, the second 0 to 8 and the third 0 to 3;
    // paragraphs outside get none.
    const DocumentPosition &base = selection.base();
    const DocumentPosition &extent = selection.extent();
    if (base.offsetSpace() != OffsetSpace::markdown || extent.offsetSpace() != OffsetSpace::markdown)
        return std::nullopt;
    const qsizetype length = node().markdownLength();
    // Sorts as well as clamps, so a selection dragged backwards from 9 to 2 gives 2 to 9, and
    // offsets beyond the Markdown text are cut to its length.
    const auto clampRange = [length](qsizetype start, qsizetype end) {
        start = std::clamp<qsizetype>(start, 0, length);
        end = std::clamp<qsizetype>(end, 0, length);
        return DocumentTextRange(std::min(start, end), std::max(start, end));
    };
    const std::optional<qsizetype> baseOffset = markdownOffsetInThisNode(base);
    const std::optional<qsizetype> extentOffset = markdownOffsetInThisNode(extent);
    // With both ends in this node no document order is needed, so this works without a root view.
    if (baseOffset && extentOffset)
        return clampRange(*baseOffset, *extentOffset);
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return std::nullopt;
    // From here at least one end lies elsewhere. The ends are put in document order first, so that
    // the cases below need not care about the direction of the selection.
    const bool baseFirst = root->compareDocumentPosition(base, extent) <= 0;
    const DocumentPosition &first = baseFirst ? base : extent;
    const DocumentPosition &last = baseFirst ? extent : base;
    const std::optional<qsizetype> firstOffset = baseFirst ? baseOffset : extentOffset;
    const std::optional<qsizetype> lastOffset = baseFirst ? extentOffset : baseOffset;
    // Node order is compared only for an end that is not in this node: if this node comes before
    // the first end, or after the last one in the next check, the selection does not touch it.
    if (!firstOffset && root->compareNodeOrder(node(), *first.node()) < 0)
        return std::nullopt;
    if (!lastOffset && root->compareNodeOrder(node(), *last.node()) > 0)
        return std::nullopt;
    // Both ends inside was handled above, so the selection starts here and runs on past the end of
    // this node.
    if (firstOffset)
        return clampRange(*firstOffset, length);
    if (lastOffset)
        return clampRange(0, *lastOffset);
    // Neither end is here and the order checks passed, so the node lies between them and is
    // selected in full.
    return clampRange(0, length);
}

// ---- layers -----------------------------------------------------------------------------------

QList<QRectF> MkTextNodeView::selectionRectsForLayout() const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    if (!layout || !root || !root->selection() || root->selection()->isCollapsed())
        return {};
    const std::optional<DocumentTextRange> range = markdownSelectionRangeForNode(*root->selection());
    // A selection that merely touches this node, such as one ending at its offset 0, gives an
    // empty range and paints nothing.
    if (!range || range->contentStart() == range->contentEnd())
        return {};
    const DocumentTextRange layoutRange = markdownRangeToLayoutRange(*range);
    QList<QRectF> rects
        = layout->getLocalSelectionRects(layoutRange.contentStart(), layoutRange.contentEnd());
    // Extra rectangles may repeat some that the layout already gave; those are skipped so that no
    // area is listed twice.
    for (const QRectF &extra : extraSelectionRects(*range, rects)) {
        if (!rects.contains(extra))
            rects.append(extra);
    }
    return rects;
}

QList<MkSearchHighlightRect> MkTextNodeView::searchHighlightRects() const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    // Asked at every paint of every text, mostly with no search at all.
    if (!layout || !root || root->searchMatchCount() == 0)
        return {};
    QList<MkSearchHighlightRect> rects;
    const qsizetype length = textNode().contentLength();
    for (const MkSearchMatchRange &match : root->searchRangesForNode(nodeId())) {
        // Clamping keeps a match within the current text: with a length of 10, a match from 8 to
        // 14 is marked from 8 to 10, and one wholly beyond the end shrinks to an empty range.
        const qsizetype start = std::clamp<qsizetype>(match.range.contentStart(), 0, length);
        const qsizetype end = std::clamp<qsizetype>(match.range.contentEnd(), 0, length);
        // Matches count content; the layout may show raw Markdown or a heading marker before
        // them, so they go through the Markdown offsets to land on their own characters.
        const DocumentTextRange layoutRange = markdownRangeToLayoutRange(
            DocumentTextRange(node().contentOffsetToMarkdownOffset(start),
                              node().contentOffsetToMarkdownOffset(end)));
        // One match can give several rectangles, for instance when it wraps onto another row; they
        // share its active flag so that it is highlighted as a whole.
        for (const QRectF &rect :
             layout->getLocalSelectionRects(layoutRange.contentStart(), layoutRange.contentEnd()))
            rects.append({rect, match.isActive});
    }
    return rects;
}

// The callbacks look up the root view at each call rather than storing it, so they follow a view
// that is moved to another root. They capture this view, which owns the interaction through its
// box state.
MkTextNodeLinkInteraction &MkTextNodeView::linkInteraction()
{
    std::unique_ptr<MkTextNodeLinkInteraction> &interaction = boxState().linkInteraction;
    if (!interaction) {
        interaction = std::make_unique<MkTextNodeLinkInteraction>(
            [this](const QString &identifier) {
                const MkDocumentRootNodeView *root = rootOf(*this);
                // The root's callback may be unset, and calling an empty function would throw;
                // without a root or a callback no definition exists.
                return root && root->hasLinkReferenceDefinition()
                    && root->hasLinkReferenceDefinition()(identifier);
            },
            [this](const QString &identifier) -> std::optional<QString> {
                const MkDocumentRootNodeView *root = rootOf(*this);
                if (!root || !root->resolveLinkReference())
                    return std::nullopt;
                return root->resolveLinkReference()(identifier);
            },
            [this]() -> qint64 {
                const MkDocumentRootNodeView *root = rootOf(*this);
                // With no root or no counter the revision stays at 0.
                return root && root->linkReferenceRevision() ? root->linkReferenceRevision()() : 0;
            });
    }
    return *interaction;
}

QList<QRectF> MkTextNodeView::linkHoverRectsForLayout() const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    // Painting only looks at an existing interaction: one that was never created cannot hold a
    // hovered link, so there is no need to allocate it here.
    MkTextNodeLinkInteraction *interaction = existingLinkInteraction();
    if (!layout || !interaction)
        return {};
    const std::optional<DocumentTextRange> hovered = interaction->hoveredLinkRangeForLayout(*layout);
    if (!hovered)
        return {};
    return layout->getLocalSelectionRects(hovered->contentStart(), hovered->contentEnd());
}

QList<QRectF> MkTextNodeView::spellCheckRectsForLayout() const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    // Leaves early while spell checking is off, which saves mapping ranges at each paint.
    if (!layout || !root || !root->spellCheckEnabled())
        return {};
    QList<QRectF> rects;
    const QList<DocumentTextRange> ranges = m_spellCheckInteraction.rangesForLayout(
        [this](const DocumentTextRange &range) { return markdownRangeToLayoutRange(range); },
        textNode(), root);
    for (const DocumentTextRange &range : ranges)
        rects.append(layout->getLocalSelectionRects(range.contentStart(), range.contentEnd()));
    return rects;
}

// Collects the layers afresh from the current state instead of caching them, so marking the box
// for repaint is enough to show a changed selection, search or hover.
MkTextNodeDecorations MkTextNodeView::decorations() const
{
    MkTextNodeDecorations layers;
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    if (!layout)
        return layers;
    layers.inlineCodeColor = m_inlineCodeColor;
    layers.inlineCodeRects = layout->localInlineCodeRects();
    layers.searchRects = searchHighlightRects();
    layers.linkHoverRects = linkHoverRectsForLayout();
    layers.selectionRects = selectionRectsForLayout();
    layers.spellCheckRects = spellCheckRectsForLayout();
    // The drop caret appears only while text is being dragged over this node. Without a drop
    // position the offset conversion gives none, so the affinity is read only when the position
    // exists.
    if (pointerHandler() && pointerHandler()->isMovingTextInNode(nodeId())) {
        const std::optional<DocumentPosition> drop = pointerHandler()->dropPositionForNode(nodeId());
        if (const std::optional<qsizetype> offset = layoutOffsetForDocumentPosition(drop))
            layers.dropCaretRect = layout->getLocalDropCaretRect(*offset, drop->affinity());
    }
    return layers;
}
