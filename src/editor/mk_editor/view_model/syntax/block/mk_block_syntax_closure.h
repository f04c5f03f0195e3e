#pragma once

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_boundary.h"

#include <QList>

#include <optional>

// A paired fence region: the opening line, the bare fence that closes it (none while it is
// unclosed) and the fence-like lines between them, in document order.
class MkBlockSyntaxClosure
{
public:
    MkBlockSyntaxClosure(MkBlockSyntaxBoundary opening, std::optional<MkBlockSyntaxBoundary> closing,
                         QList<MkBlockSyntaxBoundary> interior);

    const MkBlockSyntaxBoundary &opening() const { return m_opening; }
    const std::optional<MkBlockSyntaxBoundary> &closing() const { return m_closing; }
    const QList<MkBlockSyntaxBoundary> &interior() const { return m_interior; }

    // Whether the boundary is the opening, the closing or an interior line, by id.
    bool contains(const MkBlockSyntaxBoundary &boundary) const;

private:
    MkBlockSyntaxBoundary m_opening;
    std::optional<MkBlockSyntaxBoundary> m_closing;
    QList<MkBlockSyntaxBoundary> m_interior;
};
