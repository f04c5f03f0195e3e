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
