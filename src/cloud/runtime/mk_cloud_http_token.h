#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

// An HTTP token (a method or a field name): visible ASCII without separators.
inline bool mkIsHttpToken(const QByteArray &text)
{
    const auto isTokenCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    };
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isTokenCharacter);
}
