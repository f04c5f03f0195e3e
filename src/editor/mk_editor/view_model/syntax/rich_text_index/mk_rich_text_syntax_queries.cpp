/*
 * Turns the planner's questions about an offset into range and cluster lookups on the index.
 * Nothing here keeps state or reads the Markdown itself, so answers are only as current as the
 * index passed in. The character searches cut their range to a window around the offset, while the
 * cluster lookups differ in kind, marker and whether the end offset counts.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"

#include <algorithm>

std::optional<QChar> activeRichTextSyntaxShaderAt(const MkRichTextSyntaxIndex &index,
                                                  qsizetype offset)
{
    // The backtick is tried first, so code wins where both would match; a closure that is found
    // but not active does not stop the search.
    for (const QChar shader : {QLatin1Char('`'), QLatin1Char('$')}) {
        const auto closure = sameKindRichTextClosureContainingContentOffset(
            index.closuresForFamily(QStringView(&shader, 1)), offset);
        if (closure && closure->isActive()) {
            return shader;
        }
    }
    return std::nullopt;
}

// An empty optional equals neither character, so without a shader every edit is allowed. With "$",
// a typed "*" gives false and a backtick gives true.
bool richTextSyntaxShaderAllowsEdit(std::optional<QChar> shader, QChar character)
{
    if (shader == QLatin1Char('`')) {
        return character == QLatin1Char('`');
    }
    if (shader == QLatin1Char('$')) {
        return character == QLatin1Char('$') || character == QLatin1Char('`');
    }
    return true;
}

bool hasRichTextSyntaxCharacterAt(const MkRichTextSyntaxIndex &index, QChar character,
                                  qsizetype offset)
{
    // Callers may pass offset - 1 at the start of a block, which is -1.
    return offset >= 0 && index.hasCharacterAt(character, offset);
}

std::optional<qsizetype> previousRichTextSyntaxCharacterOffset(const MkRichTextSyntaxIndex &index,
                                                               QChar character, qsizetype offset)
{
    // The last hit in the range is the nearest one, and `offset` itself is excluded. Offset 600
    // searches [88, 600); offset 100 searches [0, 100).
    return index.lastCharacterOffsetInRange(
        character, std::max<qsizetype>(offset - kRichTextLookAroundWindow, 0), offset);
}

std::optional<qsizetype> nextRichTextSyntaxCharacterOffset(const MkRichTextSyntaxIndex &index,
                                                           QChar character, qsizetype from)
{
    // Here `from` itself counts. In a Markdown of length 300, from 100 searches [100, 300), not up
    // to 612.
    return index.firstCharacterOffsetInRange(
        character, from, std::min(from + kRichTextLookAroundWindow, index.markdownLength()));
}

// No window applies here; the caller bounds the search with `from`. The upper bound comes first in
// the parameters, and swapped arguments would still compile.
std::optional<qsizetype> previousRichTextSyntaxRoleOffset(const MkRichTextSyntaxIndex &index,
                                                          qsizetype offset, qsizetype from)
{
    // "!" is the one character the scanner gives the image-bang role.
    return index.lastCharacterOffsetInRange(QLatin1Char('!'), from, offset);
}

bool hasPreviousRichTextSyntaxCharacter(const MkRichTextSyntaxIndex &index, qsizetype offset)
{
    return previousRichTextSyntaxCharacterOffset(index, QLatin1Char('['), offset).has_value();
}

// The character at `offset` itself is not looked at: in "a*b", offsets 0 and 2 give true, offset 1
// gives false.
bool touchesRichTextAsteriskRun(const MkRichTextSyntaxIndex &index, qsizetype offset)
{
    return hasRichTextSyntaxCharacterAt(index, QLatin1Char('*'), offset - 1)
        || hasRichTextSyntaxCharacterAt(index, QLatin1Char('*'), offset + 1);
}

std::optional<MkRichTextSyntaxCluster>
richTextDelimiterClusterAt(const MkRichTextSyntaxIndex &index, QStringView marker,
                           qsizetype offset)
{
    return index.firstClusterHolding(MkRichTextSyntaxClusterKind::delimiterPair, marker, offset,
                                     false);
}

// Differs from richTextDelimiterClusterAt only at the end offset. With clusters [2, 7) and [7, 12)
// of one marker, offset 7 yields the first here and the second there.
std::optional<MkRichTextSyntaxCluster>
richTextDelimiterClusterTouching(const MkRichTextSyntaxIndex &index, QStringView marker,
                                 qsizetype offset)
{
    return index.firstClusterHolding(MkRichTextSyntaxClusterKind::delimiterPair, marker, offset,
                                     true);
}

std::optional<MkRichTextSyntaxCluster> richTextLinkClusterAt(const MkRichTextSyntaxIndex &index,
                                                             qsizetype offset)
{
    // The empty marker is ignored for links and images, so it does not narrow the search.
    return index.firstClusterHolding(MkRichTextSyntaxClusterKind::inlineLink, {}, offset, false);
}

std::optional<MkRichTextSyntaxCluster> richTextImageClusterAt(const MkRichTextSyntaxIndex &index,
                                                              qsizetype offset)
{
    return index.firstClusterHolding(MkRichTextSyntaxClusterKind::inlineImage, {}, offset, false);
}
