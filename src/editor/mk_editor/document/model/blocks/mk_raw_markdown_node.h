#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <QStringView>

// A verbatim piece of a note's source that the editor does not model (the text outside a
// scoped document's window); written back exactly as it is.
class MkRawMarkdownNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::RawMarkdown; }
    MkRawMarkdownNode(QString id, QString markdown)
        : MkNode(std::move(id)), m_source(std::move(markdown)), m_length(m_source.size())
    {
    }

    // The piece [start, start + length) of a text held whole elsewhere: sharing it costs no copy
    // of a huge note's text around a small window.
    MkRawMarkdownNode(QString id, QString source, qsizetype start, qsizetype length)
        : MkNode(std::move(id)), m_source(std::move(source)), m_start(start), m_length(length)
    {
        Q_ASSERT(start >= 0 && length >= 0 && start + length <= m_source.size());
    }

    QStringView markdown() const { return QStringView(m_source).sliced(m_start, m_length); }

    QString markdownText() const override
    {
        return m_length == m_source.size() ? m_source : markdown().toString();
    }
    qsizetype markdownLength() const override { return m_length; }

private:
    QString m_source;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
};
