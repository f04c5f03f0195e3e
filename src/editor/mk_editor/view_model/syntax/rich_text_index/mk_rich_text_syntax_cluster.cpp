/*
 * Defines the shared marker texts and the cluster value, which has no setters: moving or resizing
 * a cluster yields a new one with the same kind and marker.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_cluster.h"

const QString MkRichTextSyntaxCluster::inlineLinkMarker = QStringLiteral("[]()");
const QString MkRichTextSyntaxCluster::referenceLinkMarker = QStringLiteral("[][]");
const QString MkRichTextSyntaxCluster::inlineImageMarker = QStringLiteral("![]()");

MkRichTextSyntaxCluster::MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind kind, qsizetype start,
                                                 qsizetype end, QString marker)
    : m_kind(kind), m_start(start), m_end(end), m_marker(std::move(marker))
{
}

MkRichTextSyntaxCluster MkRichTextSyntaxCluster::shift(qsizetype delta) const
{
    if (delta == 0) {
        return *this;
    }
    return MkRichTextSyntaxCluster(m_kind, m_start + delta, m_end + delta, m_marker);
}

MkRichTextSyntaxCluster MkRichTextSyntaxCluster::withEnd(qsizetype end) const
{
    // The new end is taken as given; the caller has to keep it after the start.
    return MkRichTextSyntaxCluster(m_kind, m_start, end, m_marker);
}
