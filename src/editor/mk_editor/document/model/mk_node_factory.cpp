/*
 * Builds detached blocks from the inside out: one empty text run becomes the sole child of a
 * paragraph or cell, and cells fill a row. Only the run and the paragraph take a strategy from
 * `contents`; cells and rows just pass it down.
 */
#include "editor/mk_editor/document/model/mk_node_factory.h"

#include "editor/mk_editor/document/model/mk_node_id.h"

std::shared_ptr<MkInlineTextNode> emptyInlineTextNode(const MkContents &contents)
{
    return std::make_shared<MkInlineTextNode>(createNodeId(), QString(),
                                              MkInlineTextNode::Options{.nodeContent = contents.text()});
}

QList<MkNode::Ptr> emptyInlineChildren(const MkContents &contents)
{
    return {emptyInlineTextNode(contents)};
}

std::shared_ptr<MkParagraphNode> emptyParagraphNode(const MkContents &contents)
{
    // Drawn in its own statement because C++ leaves the evaluation order of call arguments open,
    // and the children draw an id too.
    const QString id = createNodeId();
    return std::make_shared<MkParagraphNode>(
        id, QString(),
        MkParagraphNode::Options{.children = emptyInlineChildren(contents),
                                 .nodeContent = contents.paragraph()});
}

std::shared_ptr<MkTableCellNode> emptyTableCellNode(const MkContents &contents)
{
    const QString id = createNodeId();
    return std::make_shared<MkTableCellNode>(emptyInlineChildren(contents), id, QString());
}

std::shared_ptr<MkTableRowNode> emptyTableRowNode(qsizetype cells, const MkContents &contents)
{
    auto row = std::make_shared<MkTableRowNode>(createNodeId());
    // A count of zero or less gives a row without cells.
    for (qsizetype index = 0; index < cells; ++index) {
        row->addChild(emptyTableCellNode(contents));
    }
    return row;
}
