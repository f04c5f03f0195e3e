/*
 * Turns the inline children of a block into one styled text with placeholders, and maps clicks in
 * that text back onto the children. A build walks the child nodes once, sends their pieces to a
 * sink that makes either spans or style runs, hands the result to the text layout, then builds the
 * boxes that fill the placeholders. What the last build made is remembered, so the next one can
 * take over unchanged spans or add only appended children. Images, media and formulas are matched
 * to placeholders by order alone, so the code that counts them has to agree on which children take
 * one.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_inline_text_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace {

// Shared by all blocks in the process and used as a plain counter, so relaxed ordering is enough:
// nothing else is published through it.
std::atomic<qint64> inlineChildWalks{0};

// A child of kind `other` adds no characters, no placeholder and no offset to the block's text.
enum class InlineChildKind
{
    textRun,
    link,
    referenceLink,
    image,
    media,
    math,
    other,
};

// An atom counts as one only when its view has the expected class. Measuring and placing both ask
// here, so a node with an unexpected view is left out of both and the placeholder numbers stay in
// step.
InlineChildKind inlineChildKindOf(const MkNodeView &view)
{
    switch (view.node().nodeKind()) {
    case MkNodeKind::InlineText:
        return dynamic_cast<const MkInlineTextNodeView *>(&view) ? InlineChildKind::textRun
                                                                 : InlineChildKind::other;
    case MkNodeKind::InlineLink:
        return InlineChildKind::link;
    case MkNodeKind::InlineReferenceLink:
        return InlineChildKind::referenceLink;
    case MkNodeKind::InlineImage:
        return dynamic_cast<const MkInlineImageNodeView *>(&view) ? InlineChildKind::image
                                                                  : InlineChildKind::other;
    case MkNodeKind::InlineMedia:
        return dynamic_cast<const MkInlineImageNodeView *>(&view) ? InlineChildKind::media
                                                                  : InlineChildKind::other;
    case MkNodeKind::InlineMath:
        return dynamic_cast<const MkInlineMathNodeView *>(&view) ? InlineChildKind::math
                                                                 : InlineChildKind::other;
    default:
        return InlineChildKind::other;
    }
}

// Images, media and formulas: the inline nodes that take a placeholder of the text.
bool isInlineAtomNode(const MkNode &node)
{
    const MkNodeKind kind = node.nodeKind();
    return kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
        || kind == MkNodeKind::InlineMath;
}

// Text runs and links are told by their node alone, so their views are never asked for; an
// atom by the view it has.
InlineChildKind inlineChildKindOf(const MkNode &node, const MkDocumentRootNodeView *root)
{
    switch (node.nodeKind()) {
    case MkNodeKind::InlineText:
        return InlineChildKind::textRun;
    case MkNodeKind::InlineLink:
        return InlineChildKind::link;
    case MkNodeKind::InlineReferenceLink:
        return InlineChildKind::referenceLink;
    default: {
        // Without a root, or without a view for the child, an atom becomes `other` and is skipped
        // by the build.
        const MkNodeView::Ptr view = root ? root->maybeGetNodeView(node) : nullptr;
        return view ? inlineChildKindOf(*view) : InlineChildKind::other;
    }
    }
}

// The style flags of a run, one bit each.
enum RunStyleFlag : quint8
{
    boldFlag = 1,
    italicFlag = 2,
    strikethroughFlag = 4,
    highlightFlag = 8,
    codeFlag = 16,
};
// Five flag bits give the indexes 0 to 31. A new flag needs this doubled, and the reuse key in
// reusedShapeOf() must still have room for it.
constexpr std::size_t kRunStyleCount = 32;

// Bold and code, for example, give 1 + 16 = 17. The same number picks the cached style during a
// build and forms part of the key under which a span is reused.
quint8 runStyleIndexOf(const MkInlineTextNode &run)
{
    return (run.isBold() ? boldFlag : 0) | (run.isItalic() ? italicFlag : 0)
        | (run.isStrikethrough() ? strikethroughFlag : 0) | (run.isHighlight() ? highlightFlag : 0)
        | (run.isCode() ? codeFlag : 0);
}

// A run with no flags draws in the block style; the others get a style of their own.
std::optional<MkTextStyle> runStyleFor(quint8 flags, const MkNodeBuildContext &context)
{
    if (flags == 0)
        return std::nullopt;
    // Each flag sets fields of its own, so flags combine freely; fields left unset are not decided
    // by the run.
    MkTextStyle style;
    if (flags & boldFlag)
        style.fontWeight = 700;
    if (flags & italicFlag)
        style.italic = true;
    if (flags & strikethroughFlag)
        style.decoration = MkTextDecoration{.lineThrough = true};
    if (flags & highlightFlag)
        style.backgroundColor = MkRichTextNodeView::kHighlightColor;
    if (flags & codeFlag) {
        style.fontFamily = kMkInlineCodeFontFamily;
        style.fontFamilyFallback = kMkInlineCodeFontFamilyFallback;
        style.fontSize = context.typography.inlineCodeFontSize;
    }
    return style;
}

MkTextStyle codeRunStyleOf(const MkNodeBuildContext &context)
{
    // The flag is not zero, so there is a value to take. Besides styling, this serves as a sample
    // of the theme's code look: a changed sample ends the reuse of old spans.
    return *runStyleFor(codeFlag, context);
}

MkTextStyle linkStyleOf(const MkNodeBuildContext &context)
{
    MkTextStyle style;
    style.color = context.colorScheme.primary;
    style.decoration = MkTextDecoration{.underline = true};
    return style;
}

MkTextStyle rawStyleOf(const MkNodeBuildContext &context)
{
    MkTextStyle style;
    style.backgroundColor = context.colors.inlineCodeBackground;
    return style;
}

MkTextStyle bareLinkStyleOf(const MkInlineTextNode &run, const MkNodeBuildContext &context)
{
    MkTextStyle style = linkStyleOf(context);
    // Underline and strikethrough live in one decoration value, so it is replaced as a whole;
    // setting only the strikethrough would lose the link's underline.
    style.decoration = MkTextDecoration{.underline = true, .lineThrough = run.isStrikethrough()};
    if (run.isBold())
        style.fontWeight = 700;
    if (run.isItalic())
        style.italic = true;
    if (run.isHighlight())
        style.backgroundColor = MkRichTextNodeView::kHighlightColor;
    return style;
}

// What an active run shows between its two markers: its Markdown without them.
QString activeRunSource(const MkInlineTextNode &run)
{
    // For "**a**" with the marker "**" this gives "a". The length test stops one marker from being
    // counted at both ends: "***" starts and ends with "**" but has only 3 characters, fewer than
    // 4, and is returned whole.
    const QString markdown = run.markdownText();
    const QString marker = run.markdownMarker();
    if (marker.isEmpty() || markdown.size() < 2 * marker.size() || !markdown.startsWith(marker)
        || !markdown.endsWith(marker))
        return markdown;
    return markdown.mid(marker.size(), markdown.size() - 2 * marker.size());
}

// An incomplete link, or a reference link without a label view, shows its Markdown even when it is
// not active. Such a child gets no reuse key either.
bool showsRawLink(const MkNode &node)
{
    if (node.nodeKind() == MkNodeKind::InlineLink)
        return !static_cast<const MkInlineLinkNode &>(node).isComplete();
    if (node.nodeKind() == MkNodeKind::InlineReferenceLink)
        return !static_cast<const MkInlineReferenceLinkNode &>(node).hasLabelView();
    return false;
}

// What decides the one span of an inline child, when it makes exactly one: its kind and style
// (the key, 0 when its spans are made again on every build) and its text.
struct ReusedShape
{
    quint16 key = 0;
    QString text;
};

ReusedShape reusedShapeOf(const MkNode &node, InlineChildKind kind, bool isActive)
{
    switch (kind) {
    case InlineChildKind::textRun: {
        const auto &run = static_cast<const MkInlineTextNode &>(node);
        // With no markers and no escapes the run looks the same whether active or not, so moving
        // the caret into it does not cost it its span.
        const bool plainRun = run.markdownMarkerLength() == 0 && !run.hasEscapes();
        if (isActive && !plainRun)
            return {};
        QString text = run.text();
        // Empty text makes no span, so there is nothing a later build could take over.
        if (text.isEmpty())
            return {};
        // The part above the low byte tells the kinds apart and the low byte holds the flags: a
        // bold italic run gets 0x103, while links use 0x200 and 0x300. No run key is therefore 0
        // or equal to a link's.
        return {static_cast<quint16>(0x100 | runStyleIndexOf(run)), std::move(text)};
    }
    case InlineChildKind::link:
    case InlineChildKind::referenceLink: {
        if (isActive || showsRawLink(node))
            return {};
        QString label = static_cast<const MkTextNode &>(node).text();
        if (label.isEmpty())
            return {};
        return {static_cast<quint16>(kind == InlineChildKind::link ? 0x200 : 0x300),
                std::move(label)};
    }
    default:
        return {};
    }
}

// Gives one entry per placeholder, in child order, which has to be the order in which
// buildInlineTextWith() emits them. An active image or medium still has an entry, because its
// picture stays beside its source; an active formula has none, because its source replaces it.
// Only images depend on `maxWidth`.
QList<MkPlaceholderDimensions> placeholderDimensionsOf(const QList<MkNodeView::Ptr> &children,
                                                       const QSet<QString> &active, double maxWidth)
{
    QList<MkPlaceholderDimensions> dimensions;
    for (const MkNodeView::Ptr &child : children) {
        const InlineChildKind kind = inlineChildKindOf(*child);
        const MkNodeViewModel *model = child->viewModel().get();
        if (kind == InlineChildKind::image) {
            const auto *image = dynamic_cast<const MkInlineImageNodeViewModel *>(model);
            const QSizeF size = image ? image->inlineLayoutSnapshot(maxWidth).occupancySize : QSizeF();
            dimensions.append({size, MkPlaceholderAlignment::bottom});
        } else if (kind == InlineChildKind::media) {
            const auto *media = dynamic_cast<const MkInlineImageNodeViewModel *>(model);
            const QSizeF size = media && media->inlineSize() ? *media->inlineSize()
                                                             : MkRichTextNodeView::kUnmeasuredMediaSize;
            dimensions.append({size, MkPlaceholderAlignment::bottom});
        } else if (kind == InlineChildKind::math && !active.contains(child->nodeId())) {
            const auto *math = dynamic_cast<const MkInlineMathNodeViewModel *>(model);
            const MkInlineMathLayoutMetrics metrics
                = math ? math->placeholderMetrics() : MkInlineMathLayoutMetrics{};
            dimensions.append({metrics.size, MkPlaceholderAlignment::baseline,
                               MkTextBaseline::alphabetic, metrics.baseline});
        }
    }
    return dimensions;
}

// Whether one of the children takes a placeholder of the text (an image, a medium or a shown
// formula), which style runs cannot hold.
bool anyPlaceholderChild(const QList<MkNode::Ptr> &children, const MkDocumentRootNodeView *root,
                         const MkNodeIdSet &activeNodes)
{
    return std::any_of(children.begin(), children.end(), [&](const MkNode::Ptr &child) {
        // The node kind is tested first, so a view is looked up only for atoms and a long block of
        // plain runs stays cheap.
        if (!isInlineAtomNode(*child))
            return false;
        const InlineChildKind kind = inlineChildKindOf(*child, root);
        return kind == InlineChildKind::image || kind == InlineChildKind::media
            || (kind == InlineChildKind::math && !activeNodes.contains(*child));
    });
}

// One span per piece, the spans' characters gathered into `text`.
class SpanSink final : public MkRichTextNodeView::InlineSink
{
public:
    // Both targets are held by reference, so they have to outlive the sink and must not be changed
    // in a way that breaks the order of its pieces.
    SpanSink(QList<MkInlineSpan::Ptr> &spans, QString &text) : m_spans(spans), m_text(text) {}

    void text(const QString &source, qsizetype from, qsizetype length,
              const MkInlineSpan::StylePtr &style) override
    {
        // appendTextRun() passes empty pieces when a link touches the start or end of a run.
        // Dropping them lets a run that is wholly one link still count as one span.
        if (length <= 0)
            return;
        // A whole string is passed on as it is, sharing its characters; only a real part is copied
        // out.
        QString piece = from == 0 && length == source.size() ? source : source.mid(from, length);
        m_text += piece;
        m_spans.append(MkInlineSpan::text(std::move(piece), style));
    }
    void placeholder() override
    {
        // One object replacement character stands for the placeholder, which is why the walk moves
        // its offset on by exactly 1.
        m_text += QChar(QChar::ObjectReplacementCharacter);
        m_spans.append(MkInlineSpan::placeholder());
    }

private:
    QList<MkInlineSpan::Ptr> &m_spans;
    QString &m_text;
};

// A style run per piece (merged with the run before when of the same style): nothing is
// allocated per piece but the runs' room.
class StyleRunSink final : public MkRichTextNodeView::InlineSink
{
public:
    StyleRunSink(MkInlineSpan::StyleRuns &runs, QString &text) : m_runs(runs), m_text(text) {}

    void text(const QString &source, qsizetype from, qsizetype length,
              const MkInlineSpan::StylePtr &style) override
    {
        if (length <= 0)
            return;
        m_text.append(QStringView(source).sliced(from, length));
        m_runs.append(length, style);
    }
    // Never asked for: a block with placeholders is built in spans.
    void placeholder() override
    {
        m_text += QChar(QChar::ObjectReplacementCharacter);
        m_runs.append(1, nullptr);
    }

private:
    MkInlineSpan::StyleRuns &m_runs;
    QString &m_text;
};

// Identifies the first `count` children by their objects in O(1) room: a long line read on
// keeps them, so any other sequence is a change.
std::size_t childrenFingerprint(const QList<MkNode::Ptr> &children, qsizetype count)
{
    std::size_t hash = 1469598103934665603ull;
    for (qsizetype index = 0; index < count && index < children.size(); ++index) {
        // The addresses go in, not the ids, so a node replaced by another object counts as a
        // change even if its id stays. Multiplying after each step makes the order count as well.
        hash ^= reinterpret_cast<std::uintptr_t>(children.at(index).get());
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

bool MkRichTextNodeView::isLongForStyleRuns() const
{
    // Cells are short, and a block the painter lays out in one piece gains nothing from runs.
    return node().nodeKind() != MkNodeKind::TableCell
        && richTextNode().text().size() > 2 * MkTextPainter::kSegmentCharacters;
}

MkRichTextNode &MkRichTextNodeView::richTextNode() const
{
    return static_cast<MkRichTextNode &>(node());
}

// Gives the nodes that show their Markdown source instead of their rendered form. Without a root
// view model the set is empty and everything is shown rendered.
QSet<QString> MkRichTextNodeView::effectiveRenderActiveIds() const
{
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    return root ? root->effectiveRenderActiveNodeIds() : QSet<QString>();
}

// Unlike effectiveRenderActiveIds(), this gives at most one node, the one holding the caret, and
// none at all in a document that cannot be edited. Click resolution uses it to map display
// offsets.
MkRichTextNodeViewModel::ActiveId MkRichTextNodeView::editingActiveId() const
{
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    if (!root || !root->editable())
        return std::nullopt;
    const MkNode::Ptr active = root->caretActiveNode();
    return active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt;
}

bool MkRichTextNodeView::isHeadingCell() const
{
    if (node().nodeKind() != MkNodeKind::TableCell)
        return false;
    const MkNode *row = node().parent();
    // The first row is the heading row. A cell without a parent also counts as a heading cell.
    return !row || !row->previousSibling();
}

// Children for which the root gives no view are left out, so positions in this list need not be
// positions among the node's children.
QList<MkNodeView::Ptr> MkRichTextNodeView::inlineChildViews() const
{
    QList<MkNodeView::Ptr> views;
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return views;
    for (const MkNode::Ptr &child : node().children()) {
        if (MkNodeView::Ptr view = root->maybeGetNodeView(*child))
            views.append(std::move(view));
    }
    return views;
}

QList<MkNode::Ptr> MkRichTextNodeView::inlineChildNodes() const
{
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return {};
    const QList<MkNode::Ptr> &children = node().children();
    const auto hasView = [root](const MkNode::Ptr &child) { return root->hasNodeView(*child); };
    // In the usual case the node's own list is returned, which shares its data instead of copying
    // it. Otherwise the children without views are dropped in place, keeping the order;
    // rememberAppendBase() notices this by the differing size.
    if (std::all_of(children.begin(), children.end(), hasView))
        return children;
    QList<MkNode::Ptr> nodes;
    std::copy_if(children.begin(), children.end(), std::back_inserter(nodes), hasView);
    return nodes;
}

QList<MkNodeView::Ptr> MkRichTextNodeView::inlineAtomViews(const QList<MkNode::Ptr> &children) const
{
    QList<MkNodeView::Ptr> atoms;
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return atoms;
    for (const MkNode::Ptr &child : children) {
        // The kind is tested before the view is asked for, so text runs and links never cause a
        // lookup here.
        if (!isInlineAtomNode(*child))
            continue;
        if (MkNodeView::Ptr view = root->maybeGetNodeView(*child))
            atoms.append(std::move(view));
    }
    return atoms;
}

MkTextStyle MkRichTextNodeView::blockStyle(const MkNodeBuildContext &context) const
{
    MkTextStyle style = bodyStyle(context);
    if (isHeadingCell())
        style.fontWeight = 700;
    return style;
}

// The insets go to the text layout together with the text. Subclasses may replace them, as
// paragraphs do for headings.
MkEdgeInsets MkRichTextNodeView::blockInsets(const MkNodeBuildContext &context) const
{
    switch (node().nodeKind()) {
    case MkNodeKind::TableCell:
        return {};
    case MkNodeKind::ListItem:
        return context.typography.listItemPadding;
    default:
        return context.typography.paragraphPadding;
    }
}

// Sends one run to the sink, cut into ordinary and bare-link pieces that together cover the text
// once. With a link from 4 to 12 in a text of 20 characters, the pieces are 0 to 4, 4 to 12 in the
// link style, and 12 to 20. Code runs are not searched for links. The caller moves the offset on
// by the whole text length, so no character may be lost or sent twice.
void MkRichTextNodeView::appendTextRun(const QString &text, const MkInlineSpan::StylePtr &runStyle,
                                       const MkInlineTextNode &run,
                                       const MkNodeBuildContext &context, InlineSink &sink) const
{
    if (text.isEmpty())
        return;
    const QList<MkBareLinkRange> links
        = run.isCode() ? QList<MkBareLinkRange>() : detectBareLinkRanges(text);
    if (links.isEmpty()) {
        sink.text(text, 0, text.size(), runStyle);
        return;
    }
    // Looked up only for runs that hold a bare link: a long block has tens of thousands of runs.
    const MkInlineSpan::StylePtr bareLinkStyle
        = MkInlineSpan::sharedStyleFor(bareLinkStyleOf(run, context));
    qsizetype cursor = 0;
    for (const MkBareLinkRange &link : links) {
        // Clamping to the cursor keeps overlapping ranges from repeating text: after a link from 2
        // to 8, a range from 5 to 10 gives only 8 to 10. It also keeps ranges that run past the
        // end inside the text.
        const qsizetype start = std::clamp<qsizetype>(link.start(), cursor, text.size());
        const qsizetype end = std::clamp<qsizetype>(link.end(), start, text.size());
        sink.text(text, cursor, start - cursor, runStyle);
        sink.text(text, start, end - start, bareLinkStyle);
        cursor = end;
    }
    sink.text(text, cursor, text.size() - cursor, runStyle);
}

std::optional<MkRichTextNodeView::InlineText>
MkRichTextNodeView::buildInlineText(const QList<MkNode::Ptr> &children,
                                    const MkTextStyle &blockStyle,
                                    const MkNodeBuildContext &context,
                                    std::optional<QSet<QString>> renderActiveNodeIds) const
{
    // No set given means the document's current active nodes; an empty set given means that
    // nothing is active. This form takes over no earlier spans and always builds in spans, so it
    // suits any list of children.
    const QSet<QString> active = renderActiveNodeIds ? *renderActiveNodeIds : effectiveRenderActiveIds();
    return buildInlineTextWith(children, blockStyle, context, active, nullptr, false);
}

// For the block's own children only: the remembered spans belong to them, and comparing other
// children with them would serve no purpose.
std::optional<MkRichTextNodeView::InlineText>
MkRichTextNodeView::buildOwnInlineText(const QList<MkNode::Ptr> &children,
                                       const MkTextStyle &blockStyle,
                                       const MkNodeBuildContext &context,
                                       const QSet<QString> &renderActiveNodeIds,
                                       bool preferStyleRuns) const
{
    return buildInlineTextWith(children, blockStyle, context, renderActiveNodeIds, &m_spanReuse,
                               preferStyleRuns);
}

// Call this after each build that made spans or runs, with the top span the layout is given.
// `firstChild` is the number of spans placed before the built ones, 1 when a leading marker is
// shown, since the indexes in `runs` do not count it. The two styles stand for the theme and are
// compared at the next build.
void MkRichTextNodeView::rememberBuiltSpans(const InlineText &built, const MkInlineSpan::Ptr &top,
                                            qsizetype firstChild, const MkNodeBuildContext &context)
{
    // Held weakly: once nobody else keeps this span, the next build simply has nothing to take
    // over.
    m_spanReuse.top = top;
    m_spanReuse.firstChild = firstChild;
    m_spanReuse.runs = built.runs;
    m_spanReuse.linkStyle = MkInlineSpan::sharedStyleFor(linkStyleOf(context));
    m_spanReuse.codeStyle = MkInlineSpan::sharedStyleFor(codeRunStyleOf(context));
}

// The one walk behind the full and the appending builds. It first decides between spans and style
// runs, then finds how many children at the end are unchanged, then goes through the children from
// the front. A child either takes over its old span or sends new pieces to the sink. Text, offset,
// code ranges and the per-child records move on together in both cases, so a new kind of child has
// to update each of them. `reuse` may be null, and then everything is made anew.
std::optional<MkRichTextNodeView::InlineText>
MkRichTextNodeView::buildInlineTextWith(const QList<MkNode::Ptr> &children,
                                        const MkTextStyle &blockStyle,
                                        const MkNodeBuildContext &context,
                                        const QSet<QString> &active, const SpanReuse *reuse,
                                        bool preferStyleRuns) const
{
    const MkDocumentRootNodeView *root = rootView();
    const bool anyInline = std::any_of(children.begin(), children.end(), [root](const auto &child) {
        return inlineChildKindOf(*child, root) != InlineChildKind::other;
    });
    // None tells the caller that there is nothing inline to show; the builds then fall back to the
    // node's plain text.
    if (!anyInline)
        return std::nullopt;
    // Asked by node, so the walk over a long block's children writes no id out.
    MkNodeIdSet activeNodes;
    for (const QString &id : active)
        activeNodes[id] = true;
    // Runs are a wish, not a promise: one placeholder among the children makes the whole text go
    // into spans, so callers have to look at the result's kind.
    const bool asRuns = preferStyleRuns && !anyPlaceholderChild(children, root, activeNodes);
    // One style per kind of run, shared by all its spans and every block's, not one per run.
    const MkInlineSpan::StylePtr rawStyle = MkInlineSpan::sharedStyleFor(rawStyleOf(context));
    const MkInlineSpan::StylePtr linkStyle = MkInlineSpan::sharedStyleFor(linkStyleOf(context));
    std::array<std::optional<MkInlineSpan::StylePtr>, kRunStyleCount> runStyles;
    const auto runStyle = [&](const MkInlineTextNode &run) -> const MkInlineSpan::StylePtr & {
        const quint8 flags = runStyleIndexOf(run);
        std::optional<MkInlineSpan::StylePtr> &style = runStyles.at(flags);
        // The outer optional means "not looked up yet", while a null pointer inside it is a
        // finished answer: a run without flags uses the block style. Testing the pointer alone
        // would look plain runs up again each time.
        if (!style) {
            const std::optional<MkTextStyle> made = runStyleFor(flags, context);
            style = made ? MkInlineSpan::sharedStyleFor(*made) : nullptr;
        }
        return *style;
    };

    // The last build's spans, while the layout still holds them and the theme is the same.
    MkInlineSpan::Ptr previousTop;
    const QList<ReusableRun> *previousRuns = nullptr;
    // Shared styles are equal when they are the same object.
    if (reuse && !asRuns && reuse->linkStyle == linkStyle
        && reuse->codeStyle == MkInlineSpan::sharedStyleFor(codeRunStyleOf(context))) {
        // Locking keeps the old top span alive through the walk, even if the layout lets go of it.
        // A top that holds style runs has no child spans to take over.
        previousTop = reuse->top.lock();
        previousRuns = previousTop && !previousTop->hasStyleRuns() ? &reuse->runs : nullptr;
    }
    // Returns the old span at a former child index, or null unless the kind, the style and the
    // text all agree. The text is compared too, because equal keys only mean equal looks. For a
    // child recorded at span 4 behind one leading marker, the span is child 5 of the old top.
    const auto previousSpan = [&](qsizetype index, const ReusedShape &shape) -> MkInlineSpan::Ptr {
        if (!previousRuns || index < 0 || index >= previousRuns->size() || shape.key == 0)
            return nullptr;
        const ReusableRun &run = previousRuns->at(index);
        const qsizetype at = reuse->firstChild + run.span;
        if (run.key != shape.key || run.span < 0 || at >= previousTop->children().size())
            return nullptr;
        const MkInlineSpan::Ptr &span = previousTop->children().at(at);
        return span->ownText() == shape.text ? span : nullptr;
    };
    // Children at the end that show what the same children showed last time keep their spans;
    // so do those at the start (found while walking).
    const qsizetype count = children.size();
    // Counted from the end, because an insertion shifts the indexes of all children after it. If
    // 99 children become 100 by a new one at index 40, the 59 after it match from the end and the
    // 40 before it from the front, so one child is built anew.
    qsizetype suffix = 0;
    if (previousRuns) {
        const qsizetype previousCount = previousRuns->size();
        while (suffix < count && suffix < previousCount) {
            const MkNode &child = *children.at(count - 1 - suffix);
            const ReusedShape shape = reusedShapeOf(child, inlineChildKindOf(child, root),
                                                    activeNodes.contains(child));
            if (!previousSpan(previousCount - 1 - suffix, shape))
                break;
            ++suffix;
        }
    }
    bool inPrefix = previousRuns != nullptr;
    // Counts children, not calls: an appending build adds just the number of new children.
    inlineChildWalks.fetch_add(count, std::memory_order_relaxed);

    InlineText built;
    QList<MkInlineSpan::Ptr> spans;
    MkInlineSpan::StyleRuns styleRuns;
    if (!asRuns) {
        spans.reserve(count);
        built.runs.reserve(count);
    }
    QList<DocumentTextRange> codeRanges;
    // Grown as it goes (reserving a long block's whole text up front costs a fresh mapping and
    // its page faults on every rebuild); the layout keeps it, so its slack is trimmed at the end.
    QString &text = built.text;
    SpanSink spanSink(spans, text);
    StyleRunSink runSink(styleRuns, text);
    // From here on the walk does not care which form it fills, except for the per-child records,
    // which exist for spans alone.
    InlineSink &sink = asRuns ? static_cast<InlineSink &>(runSink) : spanSink;
    // The display offset within the built text. It has to grow by exactly the characters each
    // child adds, or the code ranges drift away from the text.
    qsizetype offset = 0;
    const auto appendRaw = [&](const QString &raw) {
        sink.text(raw, 0, raw.size(), rawStyle);
        offset += raw.size();
    };
    for (qsizetype index = 0; index < count; ++index) {
        const MkNode &node = *children.at(index);
        const bool isActive = activeNodes.contains(node);
        const InlineChildKind kind = inlineChildKindOf(node, root);
        const ReusedShape shape = reusedShapeOf(node, kind, isActive);
        const qsizetype spansBefore = spans.size();
        if (shape.key != 0 && (inPrefix || index >= count - suffix)) {
            // Children in the unchanged end are matched by their distance from the end. With 100
            // children now and 99 before, index 41 maps to 99 - (100 - 41) = 40; at the front, the
            // index is the same in both builds.
            const qsizetype previousIndex
                = index >= count - suffix ? previousRuns->size() - (count - index) : index;
            if (MkInlineSpan::Ptr span = previousSpan(previousIndex, shape)) {
                // Code ranges are not stored with the spans, so they are recorded again for a
                // reused one. The end is exclusive: a 5-character run at offset 10 gives 10 to 15.
                if (kind == InlineChildKind::textRun
                    && static_cast<const MkInlineTextNode &>(node).isCode())
                    codeRanges.append(DocumentTextRange(offset, offset + shape.text.size()));
                offset += shape.text.size();
                // Written before the span is appended, so the current size is the index it will
                // have.
                built.runs.append({static_cast<qint32>(spans.size()), shape.key});
                text += span->ownText();
                spans.append(std::move(span));
                ++built.reusedSpans;
                continue;
            }
        }
        // The first child that is not taken over ends the matching from the front. Later indexes
        // may be shifted, so only the counted end is tried after this.
        inPrefix = false;
        switch (kind) {
        case InlineChildKind::textRun: {
            const auto &run = static_cast<const MkInlineTextNode &>(node);
            const MkInlineSpan::StylePtr &style = runStyle(run);
            const bool plainRun = run.markdownMarkerLength() == 0 && !run.hasEscapes();
            // The run is shown by its text, without markers: either it is not active, or it has
            // nothing to reveal.
            if (!isActive || plainRun) {
                const QString runText = run.text();
                if (run.isCode() && !runText.isEmpty())
                    codeRanges.append(DocumentTextRange(offset, offset + runText.size()));
                appendTextRun(runText, style, run, context, sink);
                offset += runText.size();
                break;
            }
            // An active run shows marker, source and marker again. For "**bold**" the offset moves
            // by 2, 4 and 2, so it grows by all 8 characters of the Markdown.
            const QString marker = run.markdownMarker();
            const QString source = activeRunSource(run);
            // The backticks of a code run share its style; other markers get a null style and so
            // look like the block's ordinary text.
            const MkInlineSpan::StylePtr markerStyle = run.isCode() ? style : nullptr;
            sink.text(marker, 0, marker.size(), markerStyle);
            offset += marker.size();
            // The range covers the source between the markers, not the markers, and is recorded
            // before the offset passes the source.
            if (run.isCode() && !source.isEmpty())
                codeRanges.append(DocumentTextRange(offset, offset + source.size()));
            appendTextRun(source, style, run, context, sink);
            offset += source.size();
            sink.text(marker, 0, marker.size(), markerStyle);
            offset += marker.size();
            break;
        }
        case InlineChildKind::link:
        case InlineChildKind::referenceLink:
            // Shown raw, a link is its whole Markdown in one piece; otherwise just its label takes
            // part in the text and the offset.
            if (isActive || showsRawLink(node)) {
                appendRaw(node.markdownText());
            } else {
                const QString label = static_cast<const MkTextNode &>(node).text();
                sink.text(label, 0, label.size(), linkStyle);
                offset += label.size();
            }
            break;
        case InlineChildKind::image:
        case InlineChildKind::media:
            // An active image shows its source and then still its picture, so it takes a
            // placeholder in both states. An active formula shows its source alone. Measuring and
            // placing follow the same rule.
            if (isActive)
                appendRaw(node.markdownText());
            sink.placeholder();
            offset += 1;
            break;
        case InlineChildKind::math:
            if (isActive) {
                appendRaw(node.markdownText());
            } else {
                sink.placeholder();
                offset += 1;
            }
            break;
        case InlineChildKind::other:
            break;
        }
        if (asRuns)
            continue;
        // One record is kept per child, including children that made nothing, because the next
        // build finds records by child index. A run split by a bare link into three pieces gets
        // span -1 and key 0, which keeps it from being reused.
        const bool oneSpan = spans.size() == spansBefore + 1;
        built.runs.append({oneSpan ? static_cast<qint32>(spansBefore) : -1,
                           oneSpan && spans.constLast()->ownText() == shape.text ? shape.key
                                                                                 : quint16(0)});
    }
    // Small slack is tolerated, since trimming means copying the text; only more than 1024 spare
    // characters are given back.
    if (text.capacity() - text.size() > 1024)
        text.squeeze();
    // Grown by doubling too, and kept as long as the layout is.
    if (codeRanges.capacity() - codeRanges.size() > 64)
        codeRanges.squeeze();
    built.inlineCodeRanges = std::move(codeRanges);
    if (asRuns) {
        // The span holds the whole text: the node's own when they agree, so it is there once.
        text = sharedWithNodeText(text);
        styleRuns.runs.shrink_to_fit();
        built.span = MkInlineSpan::styleRuns(
            text, MkInlineSpan::sharedStyleFor(blockStyle),
            std::make_shared<const MkInlineSpan::StyleRuns>(std::move(styleRuns)));
    } else {
        // The top span has no text of its own; it carries the block style and the pieces are its
        // children.
        built.span = MkInlineSpan::text(QString(), MkInlineSpan::sharedStyleFor(blockStyle),
                                        std::move(spans));
    }
    return built;
}

// The total of children walked by builds since the process started, over all blocks. Comparing two
// readings shows how much work lies between them.
qint64 MkRichTextNodeView::inlineChildWalkCount()
{
    return inlineChildWalks.load(std::memory_order_relaxed);
}

// Extends the last build by children added at the end, walking only those. It returns none as soon
// as one condition for this does not hold, and the caller then builds the whole line; `atoms` is
// filled only on success. The conditions cover the old children, the look, the layout's text and
// the new children, because the old spans and characters are taken over without looking at their
// nodes again.
std::optional<MkRichTextNodeView::InlineText>
MkRichTextNodeView::buildAppendedInlineText(AppendBase *appendBase,
                                            const MkTextStyle &blockStyle,
                                            const MkNodeBuildContext &context,
                                            const QSet<QString> &active,
                                            QList<MkNode::Ptr> &atoms) const
{
    if (!appendBase) {
        return std::nullopt;
    }
    const AppendBase &base = *appendBase;
    // The note is taken out at once, whether or not it can be used, so one note serves one build.
    // A build without a new note starts from scratch.
    const std::optional<AppendBase::Appended> appended =
        std::exchange(appendBase->appended, std::nullopt);
    const QList<MkNode::Ptr> &nodes = node().children();
    // The note has to start exactly where the last build ended. If 50 children are appended to
    // 100, and then more, before a build, the kept note says 150 while the base says 100, and the
    // line is built whole.
    if (!appended || appended->before != base.childCount || nodes.size() <= base.childCount) {
        return std::nullopt;
    }
    // The count alone would miss a child that was replaced or moved among the old ones.
    if (childrenFingerprint(nodes, base.childCount) != base.childrenFingerprint) {
        return std::nullopt;
    }
    const MkInlineSpan::Ptr previousTop = m_spanReuse.top.lock();
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    // Old spans keep their styles and their raw or rendered form, so a changed active set, block
    // style, link style or code style rules out taking them over.
    const bool sameLook = base.active == active && base.blockStyle == blockStyle
        && m_spanReuse.linkStyle == MkInlineSpan::sharedStyleFor(linkStyleOf(context))
        && m_spanReuse.codeStyle == MkInlineSpan::sharedStyleFor(codeRunStyleOf(context));
    // The old characters are read back from the layout, so its text has to be the one the last
    // build gave it: an IME projection or another length means it may not be. The top span must
    // also still hold as many children as are about to be taken.
    if (!sameLook || !previousTop || !layout || layout->imeProjection()
        || layout->text().size() != base.layoutTextLength
        || previousTop->children().size() < m_spanReuse.firstChild + base.spanCount) {
        return std::nullopt;
    }
    const MkDocumentRootNodeView *root = rootView();
    if (!root) {
        return std::nullopt;
    }
    const QList<MkNode::Ptr> added = nodes.mid(base.childCount);
    // A child without a view would be left out of the walk, and the remembered child count would
    // no longer fit what was built.
    for (const MkNode::Ptr &child : added) {
        if (!root->hasNodeView(*child)) {
            return std::nullopt;
        }
    }
    // Runs go on as runs, and spans as spans; new children that need spans make it all again.
    const bool asRuns = previousTop->hasStyleRuns();
    std::optional<InlineText> more =
        buildInlineTextWith(added, blockStyle, context, active, nullptr, asRuns);
    // Fails when the new children show nothing inline, or when a placeholder among them forced
    // spans although the old part is in runs. For runs, the old length has to match too, since the
    // new runs are placed right behind it.
    if (!more || more->span->hasStyleRuns() != asRuns
        || (asRuns && previousTop->styleRuns()->length() != base.textLength)) {
        return std::nullopt;
    }
    InlineText built;
    // Runs shown as their text make the node's own text, which then is the whole text already:
    // taking it spares a copy of everything read at every step.
    const QString &own = richTextNode().text();
    // The length is compared first and is cheap; then the new part and the old part are each
    // compared with the node's text, so a text of equal length but other content is not taken.
    if (own.size() == base.textLength + more->text.size()
        && QStringView(own).sliced(base.textLength) == more->text
        && QStringView(own).first(base.textLength)
            == QStringView(layout->text()).sliced(base.textStart, base.textLength)) {
        built.text = own;
    } else {
        built.text.reserve(base.textLength + more->text.size());
        built.text.append(QStringView(layout->text()).sliced(base.textStart, base.textLength));
        built.text.append(more->text);
    }
    // Reserved exactly: appending to the shared list would round its room up to a power of two.
    built.inlineCodeRanges.reserve(base.inlineCodeRanges.size() + more->inlineCodeRanges.size());
    built.inlineCodeRanges.append(base.inlineCodeRanges);
    // The new ranges count from the start of the new text. Behind 1000 old characters, a range
    // from 3 to 7 becomes 1003 to 1007.
    for (const DocumentTextRange &range : std::as_const(more->inlineCodeRanges)) {
        built.inlineCodeRanges.append(DocumentTextRange(range.contentStart() + base.textLength,
                                                        range.contentEnd() + base.textLength));
    }
    if (asRuns) {
        // A copy of the runs the layout holds, with the new children's after them.
        const MkInlineSpan::StyleRuns &before = *previousTop->styleRuns();
        const MkInlineSpan::StyleRuns &added = *more->span->styleRuns();
        auto runs = std::make_shared<MkInlineSpan::StyleRuns>();
        runs->runs.reserve(before.runs.size() + added.runs.size());
        runs->runs = before.runs;
        runs->styles = before.styles;
        qsizetype start = 0;
        // Runs store their end, while append() takes a length: ends of 5 and 12 become lengths 5
        // and 7. The styles are passed as pointers, because the two sets keep separate style
        // lists.
        for (const MkInlineSpan::StyleRun &run : added.runs) {
            runs->append(run.end - start, added.styleOf(run));
            start = run.end;
        }
        built.span = MkInlineSpan::styleRuns(built.text, MkInlineSpan::sharedStyleFor(blockStyle),
                                             std::move(runs));
    } else {
        // Starting at `firstChild` leaves out a leading marker span. The caller adds the marker to
        // the result itself, so keeping it here would show it twice.
        QList<MkInlineSpan::Ptr> spans = previousTop->children().mid(m_spanReuse.firstChild,
                                                                     base.spanCount);
        spans.append(more->span->children());
        built.runs = m_spanReuse.runs;
        built.runs.reserve(built.runs.size() + more->runs.size());
        for (ReusableRun run : std::as_const(more->runs)) {
            // The records of new children count from their own first span. With 200 old spans,
            // span 3 becomes 203; -1 stays as it is, since it means that no single span belongs to
            // the child.
            if (run.span >= 0) {
                run.span += static_cast<qint32>(base.spanCount);
            }
            built.runs.append(run);
        }
        built.reusedSpans = base.spanCount;
        built.span = MkInlineSpan::text(QString(), MkInlineSpan::sharedStyleFor(blockStyle),
                                        std::move(spans));
    }
    // The caller gets just the children that may take a placeholder, old ones first, so the order
    // still matches the placeholders in the text.
    atoms = base.atoms;
    for (const MkNode::Ptr &child : added) {
        if (isInlineAtomNode(*child)) {
            atoms.append(child);
        }
    }
    return built;
}

// Records what buildAppendedInlineText() needs to check and continue this build. `atomsOnly` says
// that `views` came from an appending build and holds just the atoms; otherwise it holds the
// children that were built. A new base replaces the old one as a whole, and with it any note of
// appended children.
void MkRichTextNodeView::rememberAppendBase(std::unique_ptr<AppendBase> &appendBase,
                                            const InlineText &built,
                                            const QList<MkNode::Ptr> &views, bool atomsOnly,
                                            const QSet<QString> &active,
                                            const MkTextStyle &blockStyle, qsizetype textStart,
                                            qsizetype layoutTextLength) const
{
    const QList<MkNode::Ptr> &nodes = node().children();
    // Children without views are left out of a build, which an append cannot tell apart.
    if (!atomsOnly && views.size() != nodes.size()) {
        appendBase.reset();
        return;
    }
    auto made = std::make_unique<AppendBase>();
    AppendBase &base = *made;
    base.childCount = nodes.size();
    base.childrenFingerprint = childrenFingerprint(nodes, nodes.size());
    // Taken from the built span, which does not include a leading marker, just as the text length
    // does not. With a marker of 3 characters and 500 built ones, the start is 3, the length 500
    // and the layout's length 503.
    base.spanCount = built.span->children().size();
    base.textStart = textStart;
    base.textLength = built.text.size();
    base.layoutTextLength = layoutTextLength;
    base.inlineCodeRanges = built.inlineCodeRanges;
    for (const MkNode::Ptr &view : views) {
        if (atomsOnly || isInlineAtomNode(*view)) {
            base.atoms.append(view);
        }
    }
    base.active = active;
    base.blockStyle = blockStyle;
    appendBase = std::move(made);
}

MkInlineSpan::Ptr MkRichTextNodeView::buildInlineSpan(const QList<MkNode::Ptr> &children,
                                                      const MkTextStyle &blockStyle,
                                                      const MkNodeBuildContext &context) const
{
    const std::optional<InlineText> built = buildInlineText(children, blockStyle, context);
    // Null when the children show nothing inline.
    return built ? built->span : nullptr;
}

QString MkRichTextNodeView::caretText(const QList<MkNode::Ptr> &children,
                                      std::optional<QSet<QString>> renderActiveNodeIds) const
{
    // The span's own characters: the two are built by one walk, so they cannot disagree.
    const std::optional<InlineText> built
        = buildInlineText(children, MkTextStyle{}, MkNodeBuildContext{}, renderActiveNodeIds);
    return built ? built->span->plainText() : QString();
}

QList<MkPlaceholderDimensions>
MkRichTextNodeView::getPlaceholderDimensions(const QList<MkNode::Ptr> &children,
                                             const QSet<QString> &renderActiveNodeIds,
                                             double maxWidth) const
{
    // The list is reduced to its atoms first, so callers may pass all children.
    return placeholderDimensionsOf(inlineAtomViews(children), renderActiveNodeIds, maxWidth);
}

// The returned function can be called again for another width: it holds its own list of views and
// active ids, and reads the sizes from the view models at each call. Without atoms it is empty,
// which tells the layout that there is nothing to measure.
MkPlaceholderDimensionsBuilder
MkRichTextNodeView::placeholderDimensionsBuilder(const QList<MkNode::Ptr> &children,
                                                 const QSet<QString> &active) const
{
    QList<MkNodeView::Ptr> atoms = inlineAtomViews(children);
    if (atoms.isEmpty())
        return {};
    return [atoms = std::move(atoms), active](double width) {
        return placeholderDimensionsOf(atoms, active, width);
    };
}

QString MkRichTextNodeView::sharedWithNodeText(const QString &text) const
{
    // Runs shown as their text show the block's own text: a long block then holds it once.
    const QString own = richTextNode().text();
    // Equal strings may still hold separate data, so the node's own is returned to let the other
    // copy go.
    return text == own ? own : text;
}

// The order counts. The text is built before the layout gets new fields, because the old spans it
// may take over are kept by the layout. The atoms are placed after that, since their boxes fill
// the placeholders of the text just handed over. Paragraphs have a build of their own; list items
// wrap this one.
std::shared_ptr<MkRenderBox> MkRichTextNodeView::build(const MkNodeBuildContext &context)
{
    const MkTextStyle style = blockStyle(context);
    const QList<MkNode::Ptr> children = inlineChildNodes();
    const QSet<QString> active = effectiveRenderActiveIds();
    const std::optional<InlineText> built =
        buildOwnInlineText(children, style, context, active, isLongForStyleRuns());
    const QString text = sharedWithNodeText(built ? built->text : richTextNode().text());
    MkPlaceholderDimensionsBuilder placeholders;
    if (built) {
        placeholders = placeholderDimensionsBuilder(children, active);
        // The built span itself is the top here, so no marker span comes before the children.
        rememberBuiltSpans(*built, built->span, 0, context);
    }
    textRenderState().updateTextLayoutFields(
        built ? built->span : nullptr, std::static_pointer_cast<MkTextNode>(nodePtr()),
        blockInsets(context), text, style, lineHeightOf(style),
        built ? built->inlineCodeRanges : QList<DocumentTextRange>(), std::move(placeholders));
    if (built) {
        placeInlineAtomViews(children, active, style, context);
    }
    rememberBuildColors(context);
    return buildTextLayoutWidget();
}

// Builds the boxes of the atoms and numbers them in the order in which the walk emitted
// placeholders. An image, an active formula and another formula give the numbers 0, none and 1:
// counting the active formula would move the later box to the wrong place.
void MkRichTextNodeView::placeInlineAtomViews(const QList<MkNode::Ptr> &children,
                                              const QSet<QString> &active,
                                              const MkTextStyle &blockStyle,
                                              const MkNodeBuildContext &context)
{
    // Only images, media and formulas take a placeholder or a measurement; a long block of
    // plain runs is walked once to find there are none.
    const QList<MkNodeView::Ptr> atoms = inlineAtomViews(children);
    // The rebuild callback goes along with the request, so that a formula measured later can bring
    // about a build with its real size.
    requestInlineMathMeasurements(atoms, context, requestRebuild(), blockStyle);
    MkNodeBuildContext mathContext = context;
    // Formulas are built with the block's style as their base, so one in a heading follows the
    // heading's size; images keep the plain context.
    mathContext.baseTextStyle = blockStyle;
    QList<std::pair<int, std::shared_ptr<MkRenderBox>>> formulas;
    int placeholder = 0;
    for (const MkNodeView::Ptr &child : atoms) {
        switch (inlineChildKindOf(*child)) {
        case InlineChildKind::image:
        case InlineChildKind::media:
            formulas.append({placeholder++, child->build(context)});
            break;
        case InlineChildKind::math:
            if (!active.contains(child->nodeId())) {
                formulas.append({placeholder++, child->build(mathContext)});
            }
            break;
        default:
            break;
        }
    }
    // Called with an empty list too, so a block whose last atom was removed does not keep the
    // boxes of the build before.
    textRenderState().textLayoutKey()->setPlaceholderChildren(formulas);
}

// Finds the child's box by counting the placeholders before it. None is returned for a child that
// takes no placeholder, such as an active formula, and when the layout has fewer boxes than the
// children call for.
std::optional<QRectF> MkRichTextNodeView::placeholderBoxForNode(const MkNode &child,
                                                                const MkNodeViewModel &blockViewModel) const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    if (!layout)
        return std::nullopt;
    const QList<QRectF> &boxes = layout->textPainter().placeholderBoxes();
    const QSet<QString> active = effectiveRenderActiveIds();
    qsizetype index = 0;
    for (const MkNodeViewModel::Ptr &model : blockViewModel.childViewModels()) {
        const MkNodeKind kind = model->node().nodeKind();
        const bool counts = kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
            || (kind == MkNodeKind::InlineMath && !active.contains(model->nodeId()));
        if (model->node().hasSameId(child))
            return counts && index < boxes.size() ? std::optional<QRectF>(boxes.at(index))
                                                  : std::nullopt;
        if (counts)
            ++index;
    }
    return std::nullopt;
}

// Looks for a typeset formula under the point and gives a position inside that formula's own
// Markdown, not in the block's. Images and media are counted to keep the index right, but are
// never hit.
std::optional<DocumentPosition>
MkRichTextNodeView::mathPlaceholderPositionAtClick(const MkNodeViewModel &viewModel,
                                                   MkPositionAffinity affinity,
                                                   QPointF localPoint) const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    if (!layout)
        return std::nullopt;
    const QList<QRectF> &boxes = layout->textPainter().placeholderBoxes();
    const QSet<QString> active = effectiveRenderActiveIds();
    const MkDocumentRootNodeViewModel *root = rootViewModelOrNull();
    qsizetype index = 0;
    for (const MkNodeViewModel::Ptr &model : viewModel.childViewModels()) {
        const MkNodeKind kind = model->node().nodeKind();
        if (kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia) {
            ++index;
            continue;
        }
        // An active formula shows its source and has no box, so it must not move the index on.
        if (kind != MkNodeKind::InlineMath || active.contains(model->nodeId()))
            continue;
        if (index >= boxes.size())
            return std::nullopt;
        const QRectF box = boxes.at(index++);
        const bool caretActive = root && root->isNodeCaretActive(model->nodeId());
        // The right and bottom edges are left out, so a point on the border between two touching
        // boxes belongs to one of them. A formula that already holds the caret is passed over.
        if (!caretActive && localPoint.x() >= box.left() && localPoint.x() < box.right()
            && localPoint.y() >= box.top() && localPoint.y() < box.bottom()) {
            const auto &math = static_cast<const MkInlineMathNode &>(model->node());
            return DocumentPosition::inlineMarkdown(
                model->nodePtr(), rawInlineMathMarkdownOffsetAtPlaceholderClick(math, box, localPoint),
                affinity);
        }
    }
    return std::nullopt;
}

// The same hit test for selections, which need offsets of the block: the position inside the
// formula is converted to a Markdown offset of this node.
std::optional<DocumentPosition>
MkRichTextNodeView::mathPlaceholderSelectionPositionAtClick(QPointF localPoint,
                                                            MkPositionAffinity affinity) const
{
    if (!viewModel() || !dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get()))
        return std::nullopt;
    const std::optional<DocumentPosition> inMath
        = mathPlaceholderPositionAtClick(*viewModel(), affinity, localPoint);
    if (!inMath)
        return std::nullopt;
    const std::optional<qsizetype> offset = markdownOffsetInThisNode(*inMath);
    if (!offset)
        return std::nullopt;
    return DocumentPosition(nodePtr(), TextNodePosition(*offset), affinity, OffsetSpace::markdown);
}

// Turns a display position of the block into a Markdown position in one of its inline children. A
// formula under the pointer is tried first, because its placeholder is a single character and the
// display offset alone cannot tell where inside it the click was. If the offset leads to no child,
// the given position is returned unchanged.
DocumentPosition MkRichTextNodeView::resolveInlinePosition(const DocumentPosition &position,
                                                           std::optional<QPointF> localPosition)
{
    const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel().get());
    if (!richText)
        return position;
    if (localPosition) {
        if (std::optional<DocumentPosition> math
            = mathPlaceholderPositionAtClick(*richText, position.affinity(), *localPosition))
            return *math;
    }
    const MkRichTextNodeViewModel::ActiveId activeId = editingActiveId();
    const qsizetype offset = position.offset();
    // A click right of a typeset formula at the child's end lands after its closing "$".
    const auto pastMath = [&](const MkNodeViewModel &child, qsizetype inlineOffset) {
        if (!localPosition || child.node().nodeKind() != MkNodeKind::InlineMath
            || inlineOffset < child.getDisplayLength(false))
            return false;
        const std::optional<QRectF> box = placeholderBoxForNode(child.node(), *richText);
        return box && localPosition->x() > box->right();
    };
    return inlineMarkdownPositionAtBlockDisplayOffset(*richText, offset, activeId,
                                                      position.affinity(), pastMath)
        .value_or(position);
}

// Adds the pictures of active images and media whose Markdown lies wholly within the selection.
// Those that are not active, and formulas, add nothing here.
QList<QRectF> MkRichTextNodeView::extraSelectionRects(const DocumentTextRange &range,
                                                      const QList<QRectF> &) const
{
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    if (!layout || !viewModel())
        return {};
    const QList<QRectF> &boxes = layout->textPainter().placeholderBoxes();
    if (boxes.isEmpty())
        return {};
    const QSet<QString> active = effectiveRenderActiveIds();
    QList<QRectF> extra;
    qsizetype index = 0;
    for (const MkNodeViewModel::Ptr &model : viewModel()->childViewModels()) {
        const MkNode &child = model->node();
        const MkNodeKind kind = child.nodeKind();
        const bool imageLike = kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia;
        const bool isActive = active.contains(model->nodeId());
        if (!imageLike && !(kind == MkNodeKind::InlineMath && !isActive))
            continue;
        if (index >= boxes.size())
            break;
        // The index moves on before the child can be skipped, since each of these children owns a
        // box whether or not it is selected.
        const QRectF box = boxes.at(index++);
        if (!imageLike || !isActive)
            continue;
        // A fully selected image shows its picture selected beside its selected source.
        const qsizetype start = node().inlineMarkdownOffsetToBlockMarkdownOffset(child, 0);
        const qsizetype end
            = node().inlineMarkdownOffsetToBlockMarkdownOffset(child, child.markdownLength());
        // Both ends are included: an image at 10 to 25 counts for a selection of 10 to 25, but not
        // for 11 to 25.
        if (start >= range.contentStart() && end <= range.contentEnd())
            extra.append(box);
    }
    return extra;
}
