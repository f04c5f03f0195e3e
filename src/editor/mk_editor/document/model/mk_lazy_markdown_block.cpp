/*
 * Holds one block's Markdown source together with two flags, one for "still waiting to be parsed"
 * and one for "can be written back as read". Setting lazy source turns on both, and taking it for
 * parsing leaves only the preserved flag. Clearing the preserved flag on a pending block leaves
 * only the pending one. The shared text is released once neither flag needs it. Each real change
 * of state advances the tree revision, while attaching an outline does not.
 */
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_shared_text_slice.h"

std::optional<QString> MkLazyMarkdownBlock::lazyMarkdown() const
{
    return m_hasLazyMarkdown ? std::optional<QString>(mkDetachedSlice(m_markdown)) : std::nullopt;
}

std::optional<QString> MkLazyMarkdownBlock::preservedMarkdown() const
{
    return m_hasPreservedMarkdown ? std::optional<QString>(mkDetachedSlice(m_markdown))
                                  : std::nullopt;
}

std::optional<QStringView> MkLazyMarkdownBlock::preservedMarkdownView() const
{
    // The view points into m_markdown, so it must not be used after the source is replaced or
    // released.
    return m_hasPreservedMarkdown ? std::optional<QStringView>(m_markdown) : std::nullopt;
}

void MkLazyMarkdownBlock::setLazyMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    m_hasLazyMarkdown = true;
    m_hasPreservedMarkdown = true;
    // Any earlier outline described other text, so a new one has to be set after this call, not
    // before.
    m_hasOutline = false;
    MkNode::noteTreeChange();
}

void MkLazyMarkdownBlock::setPreservedMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    m_hasLazyMarkdown = false;
    m_hasPreservedMarkdown = true;
    m_hasOutline = false;
    MkNode::noteTreeChange();
}

void MkLazyMarkdownBlock::setLazyMarkdownOutline(const MkLazyMarkdownOutline &outline)
{
    // The count must fit a 24-bit field: 16777215 line feeds are kept, while 16777216 leave the
    // block without an outline.
    m_hasOutline = m_hasLazyMarkdown && outline.lineFeeds >= 0
        && outline.lineFeeds <= kMaximumOutlineLineFeeds;
    m_outlineLineFeeds = m_hasOutline ? static_cast<quint32>(outline.lineFeeds) : 0;
    m_outlineMayHoldImage = outline.mayHoldImage;
    m_outlineMayHoldImageHeight = outline.mayHoldImageHeight;
}

std::optional<QString> MkLazyMarkdownBlock::takeLazyMarkdown()
{
    // Copied out first, because the stored text may be released below.
    std::optional<QString> markdown = lazyMarkdown();
    m_hasLazyMarkdown = false;
    // The outline still describes the preserved source, should it become pending again.
    if (!m_hasPreservedMarkdown) {
        m_hasOutline = false;
        m_markdown = QString();
    }
    MkNode::noteTreeChange();
    return markdown;
}

bool MkLazyMarkdownBlock::restorePendingFromPreserved()
{
    if (m_hasLazyMarkdown || !m_hasPreservedMarkdown) {
        return false;
    }
    m_hasLazyMarkdown = true;
    MkNode::noteTreeChange();
    return true;
}

void MkLazyMarkdownBlock::clearPreservedMarkdown()
{
    m_hasPreservedMarkdown = false;
    if (!m_hasLazyMarkdown) {
        m_hasOutline = false;
        m_markdown = QString();
    }
    MkNode::noteTreeChange();
}
