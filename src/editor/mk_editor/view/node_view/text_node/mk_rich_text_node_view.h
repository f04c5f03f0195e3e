#pragma once

#include "editor/mk_editor/view/helpers/mk_inline_click_boundary.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MkInlineImageNodeViewModel;
class MkInlineTextNode;
class MkRichTextNode;

// The view of a block whose children are inline nodes (paragraphs and headings, list items,
// table cells, code fence lines): one styled span tree for the block's layout, with a
// placeholder for each shown image, medium or formula and the raw Markdown of the inline nodes
// that are render-active. The layout text (`caretText`) matches the span character for
// character; its offsets are the block display offsets of the view model under the same ids.
class MkRichTextNodeView : public MkTextNodeView
{
public:
    static constexpr QSizeF kUnmeasuredMediaSize{30, 26};
    static constexpr MkArgb kHighlightColor = 0x66FFF176;

    // Where one inline child's span sits in a build, so that a later build can take it again.
    struct ReusableRun
    {
        // Its one span among the block span's children; negative when it made none or several.
        qint32 span = -1;
        // Its kind and style flags; 0 when the span must be made again each time.
        quint16 key = 0;
    };

    struct InlineText
    {
        MkInlineSpan::Ptr span;
        QList<DocumentTextRange> inlineCodeRanges;
        // The span's characters, gathered while it was built.
        QString text;
        // One entry per inline child, for `rememberBuiltSpans`.
        QList<ReusableRun> runs;
        // How many children's spans were taken from the last build instead of made.
        qsizetype reusedSpans = 0;
    };

    // Where the walk over the inline children puts what each one shows.
    class InlineSink
    {
    public:
        virtual ~InlineSink() = default;
        // `length` characters of `source` from `from`, in `style`; nothing when none.
        virtual void text(const QString &source, qsizetype from, qsizetype length,
                          const MkInlineSpan::StylePtr &style) = 0;
        virtual void placeholder() = 0;
    };

    using MkTextNodeView::MkTextNodeView;

    MkRichTextNode &richTextNode() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // The views of the inline children, in order (children without a view are left out, so a
    // block whose inline views are not built yet shows its own text). It makes the views of
    // text runs and links, which are made on demand: the text is built from inlineChildNodes.
    QList<MkNodeView::Ptr> inlineChildViews() const;
    // The inline children that have a view or get one when asked, in order.
    QList<MkNode::Ptr> inlineChildNodes() const;
    // The views of the images, media and formulas among `children`, in order.
    QList<MkNodeView::Ptr> inlineAtomViews(const QList<MkNode::Ptr> &children) const;
    // Nothing when no child is an inline text, image, media or math view.
    std::optional<InlineText> buildInlineText(const QList<MkNode::Ptr> &children,
                                              const MkTextStyle &blockStyle,
                                              const MkNodeBuildContext &context,
                                              std::optional<QSet<QString>> renderActiveNodeIds = {}) const;
    MkInlineSpan::Ptr buildInlineSpan(const QList<MkNode::Ptr> &children,
                                      const MkTextStyle &blockStyle,
                                      const MkNodeBuildContext &context) const;
    QString caretText(const QList<MkNode::Ptr> &children,
                      std::optional<QSet<QString>> renderActiveNodeIds = {}) const;
    QList<MkPlaceholderDimensions> getPlaceholderDimensions(const QList<MkNode::Ptr> &children,
                                                            const QSet<QString> &renderActiveNodeIds,
                                                            double maxWidth) const;
    // What the layout asks on every pass for the placeholders' sizes. It holds only the image,
    // media and formula views, so a long block of plain runs pays nothing per layout; empty
    // when there are none.
    MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder(const QList<MkNode::Ptr> &children,
                                                                const QSet<QString> &active) const;

    DocumentPosition resolveInlinePosition(const DocumentPosition &position,
                                           std::optional<QPointF> localPosition = {}) override;
    // How many inline children any rich-text view has walked to build spans; for tests and
    // benchmarks.
    static qint64 inlineChildWalkCount();
    // A click on a typeset formula's placeholder: the position inside its "$" delimiters.
    std::optional<DocumentPosition> mathPlaceholderPositionAtClick(const MkNodeViewModel &viewModel,
                                                                   MkPositionAffinity affinity,
                                                                   QPointF localPoint) const;

protected:
    std::optional<DocumentPosition>
    mathPlaceholderSelectionPositionAtClick(QPointF localPoint,
                                            MkPositionAffinity affinity) const override;
    virtual MkTextStyle blockStyle(const MkNodeBuildContext &context) const;
    virtual MkEdgeInsets blockInsets(const MkNodeBuildContext &context) const;
    QSet<QString> effectiveRenderActiveIds() const;
    // `buildInlineText` for this view's own layout: the spans of children that show the same
    // text in the same style as in the build last remembered are taken again, so an edit of a
    // block of thousands of runs makes spans only for the runs around it. With
    // `preferStyleRuns`, a block whose children take no placeholder gets one style-runs span
    // instead (see MkInlineSpan), which costs no object per run.
    std::optional<InlineText> buildOwnInlineText(const QList<MkNode::Ptr> &children,
                                                 const MkTextStyle &blockStyle,
                                                 const MkNodeBuildContext &context,
                                                 const QSet<QString> &renderActiveNodeIds,
                                                 bool preferStyleRuns) const;
    // Whether the block is long enough for style runs: about where the painter cuts its text
    // into segments. Never a table cell.
    bool isLongForStyleRuns() const;
    // Remembers the span handed to the layout (whose children from `firstChild` on are the
    // inline children's spans) for the next `buildOwnInlineText`. Only a weak reference is kept:
    // once the layout lets the span go, the next build makes every span afresh.
    void rememberBuiltSpans(const InlineText &built, const MkInlineSpan::Ptr &top,
                            qsizetype firstChild, const MkNodeBuildContext &context);
    // Asks for the measurements of the formulas among the children and builds the typeset ones,
    // the images and the media chips into the placeholders of the text box, set in the block's
    // style.
    void placeInlineAtomViews(const QList<MkNode::Ptr> &children, const QSet<QString> &active,
                              const MkTextStyle &blockStyle, const MkNodeBuildContext &context);
    // What the last build of this view's own spans was made from, for the build after inline
    // children were appended to it (a long line read on).
    struct AppendBase
    {
        qsizetype childCount = 0;
        // The children it was made from, as a fingerprint of their objects: a read on keeps
        // them, so any other is a change.
        std::size_t childrenFingerprint = 0;
        // The inline children's spans among the top span's children, from SpanReuse's
        // firstChild on, and where their characters sit in the laid-out text.
        qsizetype spanCount = 0;
        qsizetype textStart = 0;
        qsizetype textLength = 0;
        qsizetype layoutTextLength = 0;
        QList<DocumentTextRange> inlineCodeRanges;
        // The images, media and formulas among the children, in order.
        QList<MkNode::Ptr> atoms;
        QSet<QString> active;
        MkTextStyle blockStyle;
        // Told of an append: the child count before it.
        struct Appended
        {
            qsizetype before = 0;
        };
        std::optional<Appended> appended;
    };
    // The spans, text, code ranges and runs of every inline child when the children were only
    // appended to since the build `base` remembers; none otherwise, or when the new children
    // have no view yet. Text edits read a block whole first, so the children read before are
    // as they were when they are the same nodes. `atoms` then holds the children that
    // take placeholders, old and new.
    std::optional<InlineText> buildAppendedInlineText(AppendBase *base,
                                                      const MkTextStyle &blockStyle,
                                                      const MkNodeBuildContext &context,
                                                      const QSet<QString> &active,
                                                      QList<MkNode::Ptr> &atoms) const;
    // Remembers the build just handed to the layout for buildAppendedInlineText: `views` are
    // the inline children it was made from (or only their atoms, when `atomsOnly`),
    // `textStart` where their characters start in the layout text of `layoutTextLength`.
    void rememberAppendBase(std::unique_ptr<AppendBase> &base, const InlineText &built,
                            const QList<MkNode::Ptr> &views, bool atomsOnly,
                            const QSet<QString> &active, const MkTextStyle &blockStyle,
                            qsizetype textStart, qsizetype layoutTextLength) const;
    // The caret-active inline node's id, only while the document is editable.
    MkRichTextNodeViewModel::ActiveId editingActiveId() const;
    // The placeholder box of an inline child in the layout, counting placeholders as the text
    // holds them; none without a layout or when the boxes run out.
    std::optional<QRectF> placeholderBoxForNode(const MkNode &child,
                                                const MkNodeViewModel &blockViewModel) const;
    bool isHeadingCell() const;
    // `text` itself, or the node's own text when they hold the same characters, so the layout
    // shares the node's string instead of keeping a copy.
    QString sharedWithNodeText(const QString &text) const;

private:
    struct SpanReuse
    {
        std::weak_ptr<const MkInlineSpan> top;
        qsizetype firstChild = 0;
        QList<ReusableRun> runs;
        // The shared styles the spans were made in; a change of theme makes them all again.
        MkInlineSpan::StylePtr linkStyle;
        MkInlineSpan::StylePtr codeStyle;
    };

    std::optional<InlineText> buildInlineTextWith(const QList<MkNode::Ptr> &children,
                                                  const MkTextStyle &blockStyle,
                                                  const MkNodeBuildContext &context,
                                                  const QSet<QString> &active,
                                                  const SpanReuse *reuse,
                                                  bool preferStyleRuns) const;
    QList<QRectF> extraSelectionRects(const DocumentTextRange &range,
                                      const QList<QRectF> &rects) const override;
    void appendTextRun(const QString &text, const MkInlineSpan::StylePtr &runStyle,
                       const MkInlineTextNode &run, const MkNodeBuildContext &context,
                       InlineSink &sink) const;

    SpanReuse m_spanReuse;
};
