#pragma once

#include "search/queries/mk_full_text_search_result.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class BlockMatchRow;
class SnippetSpanLabel;
class WorkspaceTreeRowInteraction;
class WorkspaceTreeRowLabelTarget;

// The full-text results as a tree of path segments: folders, files and, below an unfolded file,
// one row per matching block with its matched words highlighted.

// One node of the tree. The key is fixed when the node is created and is the identity under
// which the view model remembers the node's expansion: "" for the root, "file:" and the result's
// path for the last segment of a result's path, else "dir:" and the folder's relative path.
struct SearchTreeNode
{
    QString label;
    QString key;
    // In the order in which their first result reached them.
    QList<std::shared_ptr<SearchTreeNode>> children;
    QHash<QString, SearchTreeNode *> childrenBySegment;
    std::optional<FullTextSearchResult> result;
    // The segment as the result's path snippet marks it.
    std::optional<QString> highlightedLabel;
};

// What a tile asks of the panel.
struct FullTextResultTreeCallbacks
{
    std::function<bool(const QString &key)> isNodeExpanded;
    std::function<void(const QString &key)> toggleNode;
    std::function<void(const FullTextSearchResult &result)> openFile;
    std::function<void(const FullTextSearchResult &result, qsizetype blockIndex)> openBlock;
    std::function<void(const FullTextSearchResult &result)> openFolder;
    std::function<void(const QString &key)> openFolderKey;
    std::function<void(const FullTextSearchResult &result, const QPoint &globalPosition)>
        showFileContextMenu;
};

class FullTextResultTree
{
public:
    // The tree of the results, in their order; a result whose path has no segment is left out.
    static std::shared_ptr<SearchTreeNode> buildTree(const QList<FullTextSearchResult> &results);
    // The node's row: single-child chains of nodes without a result merged into one label
    // ("a/b/c", "a/note.md"), and the last node of the chain.
    static std::pair<QString, const SearchTreeNode *> compressChain(const SearchTreeNode &node);
    // The children in display order: those whose merged chain ends without children (files,
    // and folders without hits inside) first, then the others, each in insertion order.
    static QList<const SearchTreeNode *> orderedChildren(const SearchTreeNode &node);
};

// A row that hovers and swallows the tap that ends a touch context-menu gesture.
class FullTextResultRowBase : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    bool isHovered() const { return m_hovered; }
    bool isTapSuppressed() const { return m_tapSuppressed; }
    // Set before a touch context menu opens; cleared by the next tap or after the next frame.
    void suppressTapForPointerSequence();

protected:
    // True when a set suppression was cleared instead of tapping.
    bool consumeTapSuppression();
    void setHovered(bool hovered);
    virtual void hoverChanged() {}

private:
    bool m_hovered = false;
    bool m_tapSuppressed = false;
};

// One row of the tree at a depth and, when unfolded, the rows below it.
class TreeNodeTile final : public FullTextResultRowBase
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 36;
    static constexpr int kIndentStep = 14;
    static constexpr int kIndentBase = 8;
    static constexpr int kChevronWidth = 20;
    static constexpr int kBlockIndent = 24;

    // The tree must outlive the tile; the tile keeps it.
    TreeNodeTile(std::shared_ptr<const SearchTreeNode> tree, const SearchTreeNode &node, int depth,
                 const FullTextResultTreeCallbacks &callbacks, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    const QString &endKey() const { return m_end->key; }
    bool hasChildren() const { return !m_end->children.isEmpty(); }
    bool isExpandable() const { return m_expandable; }
    bool isExpanded() const { return m_expanded; }
    bool isMarkdownFile() const { return m_markdownFile; }
    QWidget *row() const { return m_row; }
    QWidget *chevron() const { return m_chevron; }
    WorkspaceTreeRowInteraction *interaction() const { return m_interaction; }
    WorkspaceTreeRowLabelTarget *labelTarget() const { return m_labelTarget; }
    // The label as last built (null while none is shown).
    SnippetSpanLabel *labelView() const;
    const QList<TreeNodeTile *> &childTiles() const { return m_childTiles; }
    const QList<BlockMatchRow *> &blockRows() const { return m_blockRows; }

    void handleLabelTap();
    void handleBackgroundTap();
    // The right click: the file menu at the position, for Markdown file rows only.
    void handleSecondaryTap(const QPoint &globalPosition);

protected:
    void hoverChanged() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<const SearchTreeNode> m_tree;
    const SearchTreeNode *m_end = nullptr;
    QString m_label;
    FullTextResultTreeCallbacks m_callbacks;
    bool m_expandable = false;
    bool m_expanded = false;
    bool m_markdownFile = false;
    QWidget *m_row = nullptr;
    QWidget *m_chevron = nullptr;
    WorkspaceTreeRowInteraction *m_interaction = nullptr;
    WorkspaceTreeRowLabelTarget *m_labelTarget = nullptr;
    QList<TreeNodeTile *> m_childTiles;
    QList<BlockMatchRow *> m_blockRows;
};

// One matching block below an unfolded file row; its content is rebuilt when the hover changes.
class BlockMatchRow final : public FullTextResultRowBase
{
    Q_OBJECT

public:
    using ContentBuilder = std::function<QWidget *(QWidget *context, bool hovered)>;

    BlockMatchRow(std::function<void()> onTap, ContentBuilder builder,
                  std::function<void(const QPoint &globalPosition)> onContextMenu,
                  QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    void handleTap();

protected:
    void hoverChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildContent();

    std::function<void()> m_onTap;
    ContentBuilder m_builder;
    QWidget *m_content = nullptr;
    bool m_pressed = false;
};

// A block's text: its heading line (the result's title when the block has none), and below it,
// when there is one, the body snippet over at most three lines.
class BlockMatchText final : public QWidget
{
    Q_OBJECT

public:
    BlockMatchText(const SearchBlockMatch &match, const QString &title, bool hovered,
                   QWidget *parent = nullptr);

    SnippetSpanLabel *titleLabel() const { return m_title; }
    // Null when the block has no body snippet.
    SnippetSpanLabel *snippetLabel() const { return m_snippet; }

private:
    SnippetSpanLabel *m_title;
    SnippetSpanLabel *m_snippet = nullptr;
};
