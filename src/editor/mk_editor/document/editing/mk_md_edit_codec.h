#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"

// The edit codec of Markdown notes, over the Markdown content strategies.
class MkMdEditCodec : public MkEditCodec
{
public:
    static const std::shared_ptr<const MkMdEditCodec> &shared();

    explicit MkMdEditCodec(const MkContents &contents = MkMdContents::instance());

    const MkContents &contents() const override { return m_contents; }

    QList<MkNode::Ptr> parseBlocks(const QString &text) const override;
    // The open mode splits the text into the same kinds of blocks without parsing their inline
    // content. It differs only after a code block closed by a fence with the caret sentinel,
    // where the full mode adds a paragraph: the last block is no table either way.
    bool endsInTable(const QString &text) const override;
    // A line that reads as another kind of block (a list item, a quote) stays one paragraph
    // whose text is the whole line.
    std::shared_ptr<MkParagraphNode> parseParagraph(const QString &line) const override;
    QList<MkNode::Ptr> parseInline(const QString &text) const override;
    QString serializeNodes(const QList<MkNode::Ptr> &nodes) const override;

private:
    const MkContents &m_contents;
};
