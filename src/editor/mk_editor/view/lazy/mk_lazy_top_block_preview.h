#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One line of a table of contents' preview.
struct TocPreviewHeading
{
    int level = 1;
    QString title;

    bool operator==(const TocPreviewHeading &) const = default;
};

// The one-line preview of an unrealised top block, as tall as the block's expected height: the
// first line of its raw Markdown in the style of its kind, a table of contents' list of
// headings, or an empty box when there is nothing to show. Section layouts keep the box under
// the block's key and configure it again at each build.
class LazyTopBlockPreview : public MkRenderBox
{
public:
    static constexpr qsizetype kMaxCharacters = 2400;

    using IncludesNode = std::function<bool(const MkNode &node)>;
    using SelectionRangeForNode =
        std::function<std::optional<DocumentTextRange>(const MkNode &node, const QString &text)>;

    struct Configuration
    {
        MkNode::Ptr node;
        double estimatedHeight = 0;
        // Whether a node lies in the document's scope; none includes everything. Asked only
        // while configuring.
        IncludesNode includesNode;
        SelectionRangeForNode selectionRangeForNode;
    };

    void configure(Configuration configuration, const MkNodeBuildContext &context);

    const MkNode::Ptr &node() const { return m_configuration.node; }
    double estimatedHeight() const { return m_configuration.estimatedHeight; }
    // The box drawn inside the preview: a raw Markdown preview, a column of contents entries,
    // or none for an empty box.
    MkRenderBox *content() const { return m_content.get(); }
    // The headings a table of contents' preview shows (those that fit its height).
    const QList<TocPreviewHeading> &tocHeadings() const { return m_tocHeadings; }

    // The headings of the note a table of contents lists, in document order, within the scope;
    // at most `limit` of them.
    static QList<TocPreviewHeading> tocPreviewHeadings(const MkNode &tableOfContents,
                                                       const IncludesNode &includesNode,
                                                       qsizetype limit);

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    void buildTocPreview(const MkNodeBuildContext &context);
    void buildMarkdownPreview(const MkNodeBuildContext &context);

    Configuration m_configuration;
    QList<TocPreviewHeading> m_tocHeadings;
    MkRenderChild<MkRenderBox> m_content{*this};
};
