#pragma once

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include <memory>

class MkMarkdownInlineLineContext;
class MkParagraphContent;

// The unread end of a long line whose first stretches are a paragraph's children: `line` is the
// whole line, and its Markdown from `from` on still waits to be read into inline nodes.
struct MkParagraphPendingTail
{
    QString line;
    qsizetype from = 0;
    // The line's scanners, kept from one read to the next: they cover the whole line, so
    // building them again would cost every step the line's length.
    std::shared_ptr<const MkMarkdownInlineLineContext> context;

    QStringView source() const { return QStringView(line).mid(from); }
};

// The optional construction arguments of a paragraph.
struct MkParagraphNodeOptions
{
    QList<MkNode::Ptr> children = {};
    std::optional<int> headingLevel = {};
    std::optional<QString> lazyMarkdown = {};
    std::shared_ptr<const MkParagraphContent> nodeContent = {};
};

// A body paragraph, or a heading of level 1 to 6, with inline children.
class MkParagraphNode : public MkRichTextNode, public MkLazyMarkdownBlock
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::Paragraph; }
    using Options = MkParagraphNodeOptions;

    MkParagraphNode(QString id, QString text, Options options = {});

    std::optional<int> headingLevel() const { return m_headingLevel; }
    void setHeadingLevel(std::optional<int> level);
    // For materialising the paragraph from its own source: no history, no report.
    void replaceHeadingLevelSilently(std::optional<int> level)
    {
        m_headingLevel = storedHeadingLevel(level);
        noteTreeChange();
    }

    // "#" per level and a space; empty for a body paragraph.
    QString markdownPrefix() const;
    qsizetype markdownPrefixLength() const;
    const MkParagraphContent &paragraphContent() const;

    // Set while the children are only the first stretches of the line (see
    // MkMarkdownDocumentCodec::ensureShownPartParsed); the paragraph's text and Markdown offsets
    // then cover those children, and its written Markdown adds the tail's source.
    const MkParagraphPendingTail *pendingTail() const { return m_pendingTail.get(); }
    bool hasPendingTail() const { return m_pendingTail != nullptr; }
    // No history, no report: the children are what a whole read gives, only fewer.
    void setPendingTailSilently(std::optional<MkParagraphPendingTail> tail);

    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }

private:
    static std::optional<qint16> storedHeadingLevel(std::optional<int> level);

    // Every line of a note may be a paragraph, so the level takes two bytes (it fits in the
    // padding after the lazy source); a level beyond them is kept as the nearest that fits.
    std::optional<qint16> m_headingLevel;
    std::unique_ptr<MkParagraphPendingTail> m_pendingTail;
};
