#pragma once

// The concrete class of a node, so that readers and writers switch over every kind in one place
// and the compiler names a kind that a switch forgot. `Other` is any class outside the model
// (test stand-ins).
enum class MkNodeKind {
    DocumentRoot,
    Section,
    Paragraph,
    List,
    ListItem,
    Quote,
    CodeBlock,
    CodeFence,
    CodeBody,
    Table,
    TableRow,
    TableCell,
    HorizontalRule,
    TableOfContents,
    RawMarkdown,
    InlineText,
    InlineLink,
    InlineReferenceLink,
    InlineImage,
    InlineMedia,
    InlineMath,
    Other,
};

// What part a kind plays in the tree. The one exhaustive list over the kinds: a new kind is
// placed here first, and the compiler asks for it.
enum class MkNodeFamily {
    Container,    // the root and its sections
    TopBlock,     // blocks that sections hold (also nested inside quotes)
    BlockPart,    // list items, code fences and bodies, table rows and cells
    InlineText,   // plain or styled runs, links and reference links
    InlineObject, // images, media and formulas: one character in the text
    Other,
};

constexpr MkNodeFamily mkNodeFamily(MkNodeKind kind)
{
    switch (kind) {
    case MkNodeKind::DocumentRoot:
    case MkNodeKind::Section:
        return MkNodeFamily::Container;
    case MkNodeKind::Paragraph:
    case MkNodeKind::List:
    case MkNodeKind::Quote:
    case MkNodeKind::CodeBlock:
    case MkNodeKind::Table:
    case MkNodeKind::HorizontalRule:
    case MkNodeKind::TableOfContents:
    case MkNodeKind::RawMarkdown:
        return MkNodeFamily::TopBlock;
    case MkNodeKind::ListItem:
    case MkNodeKind::CodeFence:
    case MkNodeKind::CodeBody:
    case MkNodeKind::TableRow:
    case MkNodeKind::TableCell:
        return MkNodeFamily::BlockPart;
    case MkNodeKind::InlineText:
    case MkNodeKind::InlineLink:
    case MkNodeKind::InlineReferenceLink:
        return MkNodeFamily::InlineText;
    case MkNodeKind::InlineImage:
    case MkNodeKind::InlineMedia:
    case MkNodeKind::InlineMath:
        return MkNodeFamily::InlineObject;
    case MkNodeKind::Other:
        return MkNodeFamily::Other;
    }
    return MkNodeFamily::Other;
}

constexpr bool isMkInlineTextKind(MkNodeKind kind)
{
    return mkNodeFamily(kind) == MkNodeFamily::InlineText;
}

constexpr bool isMkInlineObjectKind(MkNodeKind kind)
{
    return mkNodeFamily(kind) == MkNodeFamily::InlineObject;
}
