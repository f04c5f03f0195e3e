#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"

enum class MkListMarkerKind
{
    ordered,
    unordered,
};

// The optional construction arguments of a list item.
struct MkListItemNodeOptions
{
    MkListMarkerKind markerKind = MkListMarkerKind::unordered;
    std::optional<int> orderedNumber = {};
    std::optional<bool> taskChecked = {};
};

// One item of a list with its inline content. Its Markdown starts with its own line prefix:
// indentation by level, the marker ("- " or "<n>. ") and a task box when it has one.
class MkListItemNode : public MkRichTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::ListItem; }
    using Options = MkListItemNodeOptions;

    // Editing nests items and the view indents them up to this level. A deeper level read from
    // a note is kept and written as it is, so other readers still see every level.
    static constexpr int kMaxIndentLevel = 16;

    MkListItemNode(QList<Ptr> children, QString id, int level, QString text, Options options = {});

    int level() const { return m_level; }
    void setLevel(int level);
    std::optional<int> orderedNumber() const { return m_orderedNumber; }
    void setOrderedNumber(std::optional<int> number);
    std::optional<bool> taskChecked() const { return m_taskChecked; }
    void setTaskChecked(std::optional<bool> checked);
    MkListMarkerKind markerKind() const { return m_markerKind; }
    void setMarkerKind(MkListMarkerKind kind);
    bool isOrdered() const { return m_markerKind == MkListMarkerKind::ordered; }

    QString markdownPrefix() const;
    qsizetype markdownPrefixLength() const;

    QString markdownText() const override;
    qsizetype markdownLength() const override;
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const override;
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const override;
    qsizetype inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                       qsizetype offset) const override;
    qsizetype inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                        qsizetype offset) const override;
    QString inlineMarkdown(const QString &markdown) const override;

    // Whether a blank line stood before the item when it was read: written back, it keeps a
    // loose list loose (other readers set loose items as paragraphs). Set when the item is read,
    // never by an edit, so it is not recorded.
    bool followsBlankLine() const { return m_followsBlankLine; }
    void setFollowsBlankLine(bool follows)
    {
        m_followsBlankLine = follows;
        noteTreeChange();
    }

private:
    qsizetype indentationLength() const;

    int m_level;
    std::optional<bool> m_taskChecked;
    MkListMarkerKind m_markerKind;
    std::optional<int> m_orderedNumber;
    bool m_followsBlankLine = false;
};
