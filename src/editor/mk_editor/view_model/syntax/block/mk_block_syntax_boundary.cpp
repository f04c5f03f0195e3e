/*
 * Builds a boundary and fixes its id once, at construction.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_boundary.h"

MkBlockSyntaxBoundary::MkBlockSyntaxBoundary(QString rootId, QString blockId,
                                             MkBlockSyntaxKind kind, int ordinal, QString lineText)
    : m_rootId(std::move(rootId)), m_blockId(std::move(blockId)), m_kind(kind), m_ordinal(ordinal),
      m_lineText(std::move(lineText))
{
    // The line text stays out of the id, so two boundaries at the same place compare equal even
    // when their text differs.
    m_id = m_rootId + QLatin1Char(':') + m_blockId + QLatin1Char(':') + toCode(m_kind)
        + QLatin1Char(':') + QString::number(m_ordinal);
}
