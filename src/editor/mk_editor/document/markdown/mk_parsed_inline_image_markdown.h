#pragma once

#include <QString>

#include <optional>

// An inline image "![alt](source)" found in a line. The size parameters of the source's fragment
// ("#width=200&height=100") are taken out into width and height when they read as positive
// numbers; start and end span the whole image.
struct MkParsedInlineImageMarkdown
{
    // As written; escapes are not resolved.
    QString alt;
    QString source;
    std::optional<double> width;
    std::optional<double> height;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Where an inline image lies in its line, found without building its texts: the whole image is
// [start, end), its source between the parentheses [sourceStart, sourceEnd).
struct MkInlineImageExtent
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype sourceStart = 0;
    qsizetype sourceEnd = 0;
};

// The sizes an image source's fragment names ("#width=200&height=100"); none for a missing one
// or one that does not read as a positive number.
struct MkInlineImageSize
{
    std::optional<double> width;
    std::optional<double> height;
};
