#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"

void MkLazyMarkdownBlock::setLazyMarkdown(const QString &markdown)
{
    m_lazyMarkdown = markdown;
    m_preservedMarkdown = markdown;
}

std::optional<QString> MkLazyMarkdownBlock::takeLazyMarkdown()
{
    std::optional<QString> markdown = std::move(m_lazyMarkdown);
    m_lazyMarkdown.reset();
    return markdown;
}
