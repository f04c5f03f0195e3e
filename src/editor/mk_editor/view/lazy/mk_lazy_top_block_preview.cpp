/*
 * Stands in for a top block that has not been built, taking its estimated height and showing cheap
 * content inside it. Configuring picks one of two contents: a contents list filled with headings
 * found in the document tree, or a single line of raw Markdown. Layout then sizes the box from the
 * estimate rather than from the content, and painting clips to that size. With nothing to show
 * there is no child, and the box merely keeps its space.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_top_block_preview.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_markdown.h"
#include "editor/mk_editor/view/lazy/mk_raw_markdown_block_preview.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"
#include "foundation/mk_text.h"
#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

void LazyTopBlockPreview::configure(Configuration configuration, const MkNodeBuildContext &context)
{
    m_configuration = std::move(configuration);
    // Cleared for both kinds of content, so a box that turns from a contents list into a Markdown
    // preview keeps no old headings.
    m_tocHeadings.clear();
    if (m_configuration.node && m_configuration.node->nodeKind() == MkNodeKind::TableOfContents)
        buildTocPreview(context);
    else
        buildMarkdownPreview(context);
    // It may reach into views that do not outlive this build.
    m_configuration.includesNode = nullptr;
    markNeedsLayout();
    markNeedsPaint();
}

void LazyTopBlockPreview::buildMarkdownPreview(const MkNodeBuildContext &context)
{
    const std::optional<QString> text =
        m_configuration.node ? lazyPreviewMarkdown(*m_configuration.node) : std::nullopt;
    if (!text || mkIsBlank(*text)) {
        m_content.set(nullptr);
        return;
    }
    // The child is reused when it already has the right type; after a contents list the cast
    // yields null and a new one is made.
    auto preview = std::dynamic_pointer_cast<MkRawMarkdownBlockPreview>(m_content.shared());
    if (!preview)
        preview = std::make_shared<MkRawMarkdownBlockPreview>();
    MkRawMarkdownBlockPreview::Configuration raw;
    raw.node = m_configuration.node;
    raw.markdown = *text;
    raw.height = m_configuration.estimatedHeight;
    raw.maxLines = 1;
    raw.maxCharacters = kMaxCharacters;
    // Worked out on the whole text at each paint; the painter clamps it to what is shown.
    if (m_configuration.selectionRangeForNode) {
        // Node and text are captured by value, so the callback does not depend on this box's
        // configuration, which a later build replaces.
        raw.selectionRange = [select = m_configuration.selectionRangeForNode,
                              node = m_configuration.node, markdown = *text] {
            return select(*node, markdown);
        };
    }
    preview->configure(std::move(raw), context);
    m_content.set(preview);
}

QList<TocPreviewHeading> LazyTopBlockPreview::tocPreviewHeadings(const MkNode &tableOfContents,
                                                                 const IncludesNode &includesNode,
                                                                 qsizetype limit)
{
    // Climbs to the top of the tree the block hangs in. A block detached from its document ends at
    // some other kind of node and gets no headings.
    const MkNode *top = &tableOfContents;
    while (top->parent())
        top = top->parent();
    if (top->nodeKind() != MkNodeKind::DocumentRoot || limit <= 0)
        return {};
    QList<TocPreviewHeading> headings;
    // Depth first in document order, without recursion; a preview stops once its box is full.
    QList<const MkNode *> stack{top};
    while (!stack.isEmpty() && headings.size() < limit) {
        const MkNode *current = stack.takeLast();
        if (current->nodeKind() == MkNodeKind::Paragraph) {
            const auto &paragraph = static_cast<const MkParagraphNode &>(*current);
            // Without a filter every heading counts; with one, rejected headings do not use up the
            // limit.
            if (const std::optional<int> level = paragraph.headingLevel();
                level && (!includesNode || includesNode(paragraph))) {
                const QString title = paragraph.text();
                headings.append({std::clamp(*level, 1, 6),
                                 mkIsBlank(title) ? QStringLiteral("Untitled heading") : title});
            }
        }
        const QList<MkNode::Ptr> &children = current->children();
        // Pushed last to first because the stack hands back the newest entry. For children A and
        // B, A is taken first, and its descendants are all visited before B.
        for (qsizetype index = children.size() - 1; index >= 0; --index)
            stack.append(children.at(index).get());
    }
    return headings;
}

void LazyTopBlockPreview::buildTocPreview(const MkNodeBuildContext &context)
{
    const AppMarkdownTypography &typography = context.typography;
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = typography.bodyFontSize;
    style.height = typography.bodyLineHeight;
    style.color = context.colorScheme.primary;
    // The box never scrolls and clips what overflows: only the entries that fit are made.
    const double lineHeight = style.lineHeightPixels().value_or(
        QFontMetricsF(mkFontFromTextStyle(style, QGuiApplication::font())).height());
    const double entryHeight = lineHeight + 2 * MkTocEntryBox::kVerticalPadding;
    const double room = m_configuration.estimatedHeight - typography.paragraphPadding.top;
    // Rounds up so that a partly visible entry is made, and adds one more. With a height of 100, a
    // top padding of 8 and entries of 28, the room is 92, which gives 4 + 1 = 5. A box with no
    // room still asks for one.
    const qsizetype fitting =
        entryHeight > 0 ? qsizetype(std::ceil(std::max(0.0, room) / entryHeight)) + 1 : 1;
    // The filter has to be called here, during the build, because it is dropped as soon as the
    // content has been made.
    m_tocHeadings =
        tocPreviewHeadings(*m_configuration.node, m_configuration.includesNode, fitting);
    if (m_tocHeadings.isEmpty()) {
        m_content.set(nullptr);
        return;
    }
    // One look is shared by all entries of this build instead of being made for each heading.
    const std::shared_ptr<const MkTocEntryLook> look = MkTocEntryLook::of(style);
    QList<std::shared_ptr<MkRenderBox>> entries;
    for (const TocPreviewHeading &heading : m_tocHeadings)
        entries.append(std::make_shared<MkTocEntryBox>(heading.title, heading.level, look, nullptr));
    auto column = std::dynamic_pointer_cast<MkNodeBox>(m_content.shared());
    if (!column)
        column = std::make_shared<MkNodeBox>();
    column->setArrangement(MkNodeBox::Arrangement::column);
    column->setPadding(typography.paragraphPadding);
    column->setChildren(entries);
    m_content.set(column);
}

void LazyTopBlockPreview::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_content)
        visitor(*m_content.get());
}

void LazyTopBlockPreview::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    // An unbounded width falls back to 0 before the constraints are applied, so the box never asks
    // for an infinite size. The constraints may also override the estimated height.
    const QSizeF size = limits.constrain(
        {limits.hasBoundedWidth() ? limits.maxWidth : 0, m_configuration.estimatedHeight});
    setSize(size);
    if (!m_content)
        return;
    // The Markdown preview is forced to the box's exact size, whereas the list gets the same width
    // but unlimited height.
    if (std::dynamic_pointer_cast<MkRawMarkdownBlockPreview>(m_content.shared())) {
        m_content->layout(MkBoxConstraints::tight(size));
    } else {
        // A contents list is as tall as its entries; the box clips it.
        m_content->layout(MkBoxConstraints{size.width(), size.width(), 0, MkBoxConstraints::kInfinity});
    }
    m_content->setOffset({});
}

void LazyTopBlockPreview::paint(QPainter &painter, QPointF offset)
{
    if (!m_content || !hasSize())
        return;
    painter.save();
    // Intersecting keeps any clip already set by the caller, and the save and restore around it
    // stop this one from reaching what is painted next.
    painter.setClipRect(QRectF(offset, size()), Qt::IntersectClip);
    paintChild(*m_content.get(), painter, offset);
    painter.restore();
}

bool LazyTopBlockPreview::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // Without content nothing is hit and the answer is false.
    return m_content && hitTestChild(*m_content.get(), result, position);
}
