#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"

class MkRichTextContent;

// A text node whose children are inline nodes (paragraphs, list items, table cells, fences).
class MkRichTextNode : public MkTextNode
{
public:
    MkRichTextNode(QList<Ptr> children, QString id, QString text,
                   std::shared_ptr<const MkRichTextContent> nodeContent = nullptr);

    const MkRichTextContent &richTextContent() const;
    // The content length of the children before `child`, which must be a direct child.
    qsizetype contentOffsetBeforeChild(const MkNode &child) const;
    // The inline part of this block's Markdown (without a heading's or list item's prefix).
    virtual QString inlineMarkdown(const QString &markdown) const;
};
