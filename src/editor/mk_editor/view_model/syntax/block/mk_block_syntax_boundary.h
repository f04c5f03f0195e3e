#pragma once

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_kind.h"

#include <QString>

// One fence line of one top block: a paragraph's only line (ordinal 0), or a code block's first
// (0) or last (1) line. Boundaries are compared by `id`, never by identity, because every index
// builds its own.
class MkBlockSyntaxBoundary
{
public:
    MkBlockSyntaxBoundary(QString rootId, QString blockId, MkBlockSyntaxKind kind, int ordinal,
                          QString lineText);

    const QString &rootId() const { return m_rootId; }
    const QString &blockId() const { return m_blockId; }
    MkBlockSyntaxKind kind() const { return m_kind; }
    int ordinal() const { return m_ordinal; }
    const QString &lineText() const { return m_lineText; }
    // "<root id>:<block id>:codeFence:<ordinal>".
    const QString &id() const { return m_id; }

    bool operator==(const MkBlockSyntaxBoundary &other) const { return m_id == other.m_id; }

private:
    QString m_rootId;
    QString m_blockId;
    MkBlockSyntaxKind m_kind;
    int m_ordinal;
    QString m_lineText;
    QString m_id;
};
