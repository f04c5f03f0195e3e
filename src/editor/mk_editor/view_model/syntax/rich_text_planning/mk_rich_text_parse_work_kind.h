#pragma once

// How much of a rich-text block's inline content one keystroke makes stale.
enum class MkRichTextParseWorkKind
{
    // A plain edit of the text.
    noReparse,
    wholeInlineReparse,
    // Only the inline children over a range of the block's Markdown.
    localInlineReparse,
    // A plain insertion, after which the Markdown block shortcuts are tried.
    structuralCheck,
};
