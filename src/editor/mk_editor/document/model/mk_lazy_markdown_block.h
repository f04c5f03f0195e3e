#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What the reader learned of a block's source while it split the note, so that estimating the
// block's height need not read the source again: its line feeds, whether "![" (the start of an
// image) occurs in it, and whether "height=" does (an image may give its height).
struct MkLazyMarkdownOutline
{
    qsizetype lineFeeds = 0;
    bool mayHoldImage = false;
    bool mayHoldImageHeight = false;

    bool operator==(const MkLazyMarkdownOutline &other) const = default;
};

// The part of a block that the Markdown reader leaves unparsed: its source waits in
// `lazyMarkdown` until something needs the children, and `preservedMarkdown` keeps the source
// as read so an unchanged block is written back verbatim. The first change anywhere inside the
// block clears the preserved source.
//
// Both texts are the same source, held once. The reader gives it as a slice of the note's text
// (see mkSharedTextSlice); the accessors that hand out a QString hand out a copy of just the
// block, the views are for the reader's and writer's hot paths.
class MkLazyMarkdownBlock
{
public:

    std::optional<QString> lazyMarkdown() const;
    std::optional<QString> preservedMarkdown() const;
    // Inline: a geometry build asks every block of a huge note.
    std::optional<QStringView> lazyMarkdownView() const
    {
        return m_hasLazyMarkdown ? std::optional<QStringView>(m_markdown) : std::nullopt;
    }
    std::optional<QStringView> preservedMarkdownView() const;

    void setLazyMarkdown(const QString &markdown);
    // For a block the reader parsed at once: only its source as read is kept for writing back.
    void setPreservedMarkdown(const QString &markdown);
    // The outline of the pending source, while it is pending and the reader gave one.
    std::optional<MkLazyMarkdownOutline> lazyMarkdownOutline() const
    {
        if (!m_hasLazyMarkdown || !m_hasOutline) {
            return std::nullopt;
        }
        return MkLazyMarkdownOutline{m_outlineLineFeeds, m_outlineMayHoldImage,
                                     m_outlineMayHoldImageHeight};
    }
    // Longer blocks get no outline; their estimate reads the source.
    static constexpr qsizetype kMaximumOutlineLineFeeds = (qsizetype(1) << 24) - 1;
    // Only for the source just set, which the outline must describe.
    void setLazyMarkdownOutline(const MkLazyMarkdownOutline &outline);
    bool isMarkdownParsed() const { return !m_hasLazyMarkdown; }
    // Hands the pending source to the codec; the preserved source stays.
    std::optional<QString> takeLazyMarkdown();
    // Makes the preserved source pending again (with the outline it had), for a parsed block
    // whose children were dropped unmodified. False, changing nothing, when the block is
    // pending already or was modified since it was read.
    bool restorePendingFromPreserved();
    void clearPreservedMarkdown();

protected:
    // A mixin of node classes, never owned through this type: no table of virtual functions in
    // every block.
    ~MkLazyMarkdownBlock() = default;

private:
    QString m_markdown;
    // Flags and outline share four bytes, so the block classes' own small fields still fit in
    // the padding after them: a huge note holds tens of thousands of blocks.
    quint32 m_outlineLineFeeds : 24 = 0;
    bool m_hasLazyMarkdown : 1 = false;
    bool m_hasPreservedMarkdown : 1 = false;
    bool m_hasOutline : 1 = false;
    bool m_outlineMayHoldImage : 1 = false;
    bool m_outlineMayHoldImageHeight : 1 = false;
};
