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

    using MkTextNodeView::MkTextNodeView;

    MkRichTextNode &richTextNode() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // The registered views of the inline children, in order (children without a view are left
    // out, so a block whose inline views are not built yet shows its own text).
    QList<MkNodeView::Ptr> inlineChildViews() const;
    // Nothing when no child is an inline text, image, media or math view.
    std::optional<InlineText> buildInlineText(const QList<MkNodeView::Ptr> &children,
                                              const MkTextStyle &blockStyle,
                                              const MkNodeBuildContext &context,
                                              std::optional<QSet<QString>> renderActiveNodeIds = {}) const;
    MkInlineSpan::Ptr buildInlineSpan(const QList<MkNodeView::Ptr> &children,
                                      const MkTextStyle &blockStyle,
                                      const MkNodeBuildContext &context) const;
    QString caretText(const QList<MkNodeView::Ptr> &children,
                      std::optional<QSet<QString>> renderActiveNodeIds = {}) const;
    QList<MkPlaceholderDimensions> getPlaceholderDimensions(const QList<MkNodeView::Ptr> &children,
                                                            const QSet<QString> &renderActiveNodeIds,
                                                            double maxWidth) const;
    // What the layout asks on every pass for the placeholders' sizes. It holds only the image,
    // media and formula views, so a long block of plain runs pays nothing per layout; empty
    // when there are none.
    MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder(const QList<MkNodeView::Ptr> &children,
                                                                const QSet<QString> &active) const;

    DocumentPosition resolveInlinePosition(const DocumentPosition &position,
                                           std::optional<QPointF> localPosition = {}) override;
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
    // block of thousands of runs makes spans only for the runs around it.
    std::optional<InlineText> buildOwnInlineText(const QList<MkNodeView::Ptr> &children,
                                                 const MkTextStyle &blockStyle,
                                                 const MkNodeBuildContext &context,
                                                 const QSet<QString> &renderActiveNodeIds) const;
    // Remembers the span handed to the layout (whose children from `firstChild` on are the
    // inline children's spans) for the next `buildOwnInlineText`. Only a weak reference is kept:
    // once the layout lets the span go, the next build makes every span afresh.
    void rememberBuiltSpans(const InlineText &built, const MkInlineSpan::Ptr &top,
                            qsizetype firstChild, const MkNodeBuildContext &context);
    // Asks for the measurements of the formulas among the children and builds the typeset ones,
    // the images and the media chips into the placeholders of the text box, set in the block's
    // style.
    void placeInlineAtomViews(const QList<MkNodeView::Ptr> &children, const QSet<QString> &active,
                              const MkTextStyle &blockStyle, const MkNodeBuildContext &context);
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

    std::optional<InlineText> buildInlineTextWith(const QList<MkNodeView::Ptr> &children,
                                                  const MkTextStyle &blockStyle,
                                                  const MkNodeBuildContext &context,
                                                  const QSet<QString> &active,
                                                  const SpanReuse *reuse) const;
    QList<QRectF> extraSelectionRects(const DocumentTextRange &range,
                                      const QList<QRectF> &rects) const override;
    void appendTextRunSpans(const QString &text, const MkInlineSpan::StylePtr &runStyle,
                            const MkInlineTextNode &run, const MkNodeBuildContext &context,
                            QList<MkInlineSpan::Ptr> &spans) const;

    SpanReuse m_spanReuse;
};
