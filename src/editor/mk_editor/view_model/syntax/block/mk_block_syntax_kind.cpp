/*
 * Converts a line kind to its text code and back. The code is part of each boundary id, so
 * changing it changes those ids.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_kind.h"

QString toCode(MkBlockSyntaxKind kind)
{
    switch (kind) {
    case MkBlockSyntaxKind::codeFence:
        return QStringLiteral("codeFence");
    }
    return QStringLiteral("codeFence");
}

MkBlockSyntaxKind fromCode(const QString &code, MkBlockSyntaxKind fallback)
{
    return code == toCode(MkBlockSyntaxKind::codeFence) ? MkBlockSyntaxKind::codeFence : fallback;
}
