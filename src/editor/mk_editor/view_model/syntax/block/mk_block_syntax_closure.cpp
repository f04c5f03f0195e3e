/*
 * Holds one paired fence region and tests membership by boundary id, so a boundary taken from
 * another index over the same root matches too.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_closure.h"

MkBlockSyntaxClosure::MkBlockSyntaxClosure(MkBlockSyntaxBoundary opening,
                                           std::optional<MkBlockSyntaxBoundary> closing,
                                           QList<MkBlockSyntaxBoundary> interior)
    : m_opening(std::move(opening)), m_closing(std::move(closing)), m_interior(std::move(interior))
{
}

bool MkBlockSyntaxClosure::contains(const MkBlockSyntaxBoundary &boundary) const
{
    // An unclosed region has no closing line, so the optional is tested before it is read.
    if (boundary == m_opening || (m_closing && boundary == *m_closing)) {
        return true;
    }
    for (const MkBlockSyntaxBoundary &line : m_interior) {
        if (line == boundary) {
            return true;
        }
    }
    return false;
}
