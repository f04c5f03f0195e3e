#pragma once

#include <QString>
#include <QStringView>

#include <optional>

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
    std::optional<QStringView> lazyMarkdownView() const;
    std::optional<QStringView> preservedMarkdownView() const;

    void setLazyMarkdown(const QString &markdown);
    bool isMarkdownParsed() const { return !m_hasLazyMarkdown; }
    // Hands the pending source to the codec; the preserved source stays.
    std::optional<QString> takeLazyMarkdown();
    void clearPreservedMarkdown();

protected:
    // A mixin of node classes, never owned through this type: no table of virtual functions in
    // every block.
    ~MkLazyMarkdownBlock() = default;

private:
    QString m_markdown;
    bool m_hasLazyMarkdown = false;
    bool m_hasPreservedMarkdown = false;
};
