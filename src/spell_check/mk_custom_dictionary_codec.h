#pragma once

#include <QString>

#include <optional>

// The word form of the custom dictionaries: what a user's word becomes before it is stored or
// looked up.
class MkCustomDictionaryCodec
{
public:
    MkCustomDictionaryCodec() = delete;

    static constexpr qsizetype kMaximumWordLength = 64;

    // Trimmed and lower-cased; valid when it is one run of a to z, optionally an apostrophe and
    // a second run, at most 64 characters. None for anything else.
    static std::optional<QString> normalizeWord(const QString &text);
};
