#pragma once

#include <QString>

#include <vector>

// The paragraph lengths the editor's per-block benchmarks compare: a block's work should cost
// about the same at 10 MB as at 1 KB.
struct MkParagraphSize
{
    const char *name;
    qsizetype characters;
};

inline const std::vector<MkParagraphSize> &mkParagraphSizes()
{
    static const std::vector<MkParagraphSize> sizes{
        {"1KB", 1000}, {"100KB", 100000}, {"10MB", 10000000}};
    return sizes;
}

// `unit` repeated and cut to exactly `characters`.
inline QString mkRepeatedParagraph(const QString &unit, qsizetype characters)
{
    QString text = unit.repeated(characters / unit.size() + 1);
    text.truncate(characters);
    return text;
}
