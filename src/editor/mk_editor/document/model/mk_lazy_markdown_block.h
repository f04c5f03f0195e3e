#pragma once

#include <QString>

#include <optional>

// The part of a block that the Markdown reader leaves unparsed: its source waits in
// `lazyMarkdown` until something needs the children, and `preservedMarkdown` keeps the source
// as read so an unchanged block is written back verbatim. The first change anywhere inside the
// block clears the preserved source.
class MkLazyMarkdownBlock
{
public:
    virtual ~MkLazyMarkdownBlock() = default;

    const std::optional<QString> &lazyMarkdown() const { return m_lazyMarkdown; }
    const std::optional<QString> &preservedMarkdown() const { return m_preservedMarkdown; }

    void setLazyMarkdown(const QString &markdown);
    bool isMarkdownParsed() const { return !m_lazyMarkdown.has_value(); }
    // Hands the pending source to the codec; the preserved source stays.
    std::optional<QString> takeLazyMarkdown();
    void clearPreservedMarkdown() { m_preservedMarkdown.reset(); }

private:
    std::optional<QString> m_lazyMarkdown;
    std::optional<QString> m_preservedMarkdown;
};
