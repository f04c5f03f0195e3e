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
// indentation, the marker ("- " or "<n>. ") and a task box when it has one. An item is indented to
// the column where the text of its parent item starts (the nearest item above it in its list with
// a lower level), two more for each level it lies deeper still; an item without a parent, two per
// level (and its list's offset, MkListNode). So "1. a" nests "   1. b" at three spaces, as every
// CommonMark reader needs.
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
    // The line of the item at a given indentation; writing a whole list finds the indentations in
    // one pass (MkListIndentation) instead of asking each item for its own.
    QString markdownTextAtIndentation(qsizetype indentation) const;
    qsizetype markdownLengthAtIndentation(qsizetype indentation) const;
    qsizetype markdownPrefixLengthAtIndentation(qsizetype indentation) const;
    // "- " or "<n>. ": where the item's own text starts after its indentation, task box aside.
    qsizetype markerLength() const;
    // The indentation the item is written with, found from its list's items above it.
    qsizetype indentationLength() const;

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
    QString markdownPrefixAtIndentation(qsizetype indentation) const;

    int m_level;
    std::optional<bool> m_taskChecked;
    MkListMarkerKind m_markerKind;
    std::optional<int> m_orderedNumber;
    bool m_followsBlankLine = false;
};

// The indentations of a list's items written one after another, each under the nearest item above
// it with a lower level: the rule of MkListItemNode::indentationLength in one pass over the list.
class MkListIndentation
{
public:
    // Items without a parent lie `parentlessOffset` columns further in than two per level.
    explicit MkListIndentation(qsizetype parentlessOffset) : m_parentlessOffset(parentlessOffset) {}

    // The indentation of the next item of the list.
    qsizetype next(const MkListItemNode &item);

private:
    qsizetype m_parentlessOffset;
    struct OpenItem
    {
        int level;
        qsizetype contentColumn;
    };
    QList<OpenItem> m_open;
};
