#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <QList>
#include <QString>

// What a document processor read from a note: its top blocks and the embedded assets (id and
// data URI, in the order of the note's media block).
class MkDocumentParseResult
{
public:
    explicit MkDocumentParseResult(QList<MkNode::Ptr> nodes,
                                   QList<std::pair<QString, QString>> embeddedAssets = {})
        : m_nodes(std::move(nodes)), m_embeddedAssets(std::move(embeddedAssets))
    {
    }

    const QList<MkNode::Ptr> &nodes() const { return m_nodes; }
    const QList<std::pair<QString, QString>> &embeddedAssets() const { return m_embeddedAssets; }

private:
    QList<MkNode::Ptr> m_nodes;
    QList<std::pair<QString, QString>> m_embeddedAssets;
};
