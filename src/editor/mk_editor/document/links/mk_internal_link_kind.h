#pragma once

#include <QString>

#include <optional>

// What a link of the program's own "mk:" scheme stands for. Written as the name in lower case.
enum class MkInternalLinkKind
{
    card,
    todo,
    image,
    audio,
    video,
    scratch,
};

QString toCode(MkInternalLinkKind kind);
// The kind whose name is exactly `code` (case-sensitive); none for anything else.
std::optional<MkInternalLinkKind> internalLinkKindFromCode(QStringView code);
