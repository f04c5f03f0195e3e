#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

class MkContents;
class MkParagraphNode;

// Reads and writes fragments of a note's kind while editing: pasted or re-read blocks, one
// paragraph line, the inline content of a line, the text of a list of nodes. Commands reach it
// through the document and never call a kind's codec directly.
class MkEditCodec
{
public:
    virtual ~MkEditCodec() = default;

    virtual QList<MkNode::Ptr> parseBlocks(const QString &text) const = 0;
    // Whether the last block parseBlocks(text) gives is a table. A codec may answer without
    // building every block's content.
    virtual bool endsInTable(const QString &text) const
    {
        const QList<MkNode::Ptr> blocks = parseBlocks(text);
        return !blocks.isEmpty() && blocks.constLast()->nodeKind() == MkNodeKind::Table;
    }
    virtual std::shared_ptr<MkParagraphNode> parseParagraph(const QString &line) const = 0;
    virtual QList<MkNode::Ptr> parseInline(const QString &text) const = 0;
    virtual QString serializeNodes(const QList<MkNode::Ptr> &nodes) const = 0;
    // The content strategies that nodes built for this kind of note get.
    virtual const MkContents &contents() const = 0;
};
