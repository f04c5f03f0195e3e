#pragma once

#include <QString>

// The kinds of line that pair across top blocks; code fences are the only one so far.
enum class MkBlockSyntaxKind {
    codeFence,
};

QString toCode(MkBlockSyntaxKind kind);
MkBlockSyntaxKind fromCode(const QString &code, MkBlockSyntaxKind fallback);
