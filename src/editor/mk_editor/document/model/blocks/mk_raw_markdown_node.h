#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// A verbatim piece of a note's source that the editor does not model (the text outside a
// scoped document's window); written back exactly as it is.
class MkRawMarkdownNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::RawMarkdown; }
    MkRawMarkdownNode(QString id, QString markdown)
        : MkNode(std::move(id)), m_markdown(std::move(markdown))
    {
    }

    const QString &markdown() const { return m_markdown; }

    QString markdownText() const override { return m_markdown; }
    qsizetype markdownLength() const override { return m_markdown.size(); }

private:
    QString m_markdown;
};
