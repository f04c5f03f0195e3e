#pragma once

#include "search/queries/mk_file_system_search.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/panels/file_search/mk_snippet_span.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkPopupMenu;
class MkWorkspaceViewModel;

// The file-name search results as a folder tree: hits grouped under the folders of their paths,
// chains of folders holding only one sub-folder shown as one row ("a/b/c"), and a folder holding
// nothing but one file folded into that file's row. Selection, expansion and the fold-all flag
// live in the view model, so they outlive the panel. Since a date range lifts the result limit,
// the tree is a list view of fixed rows over the flattened tree, rebuilt from the results at
// every build.
class FileSearchResultTree final : public QListView
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 36;
    static constexpr int kBottomPadding = 4;
    static constexpr int kIndentStep = 14;
    static constexpr int kIndentBase = 12;
    static constexpr int kChevronSize = 16;
    static constexpr int kIconGap = 2;
    static constexpr int kIconSize = 16;
    static constexpr int kLabelGap = 8;
    static constexpr int kTooltipWidth = 420;

    // One folder of the tree being built.
    struct SearchTreeNode
    {
        QString name;
        QString path;
        // In insertion order; `childIndex` finds one by name.
        std::vector<std::unique_ptr<SearchTreeNode>> children;
        QHash<QString, SearchTreeNode *> childIndex;
        // The file hits directly in this folder; they point into the results being built from.
        QList<const FileSystemIndexItem *> files;
        bool matched = false;
        // Other spellings of the path that reached this folder ("a//b" for "a/b").
        QStringList aliases;
    };

    // One line of the flattened tree: a file row carries its item, a folder row its deepest
    // folder's path and whether it is expanded.
    struct SearchTreeRow
    {
        std::optional<FileSystemIndexItem> item;
        QString label;
        int depth = 0;
        std::optional<QString> directoryPath;
        std::optional<bool> expanded;
        // The label with "[[[" and "]]]" around the query's matches.
        QString markedLabel;

        bool isFolder() const { return !item.has_value(); }
        bool operator==(const SearchTreeRow &) const = default;
    };

    struct CompactSearchDirectory
    {
        QString label;
        const SearchTreeNode *node = nullptr;
    };

    enum class FileTypeIcon { document, image, audio, video, generic };

    // Whether a folder path is expanded; the view model's rule in the running tree.
    using ExpansionRule = std::function<bool(const QString &path)>;

    // The rows of the results, each label marked for the query's terms.
    static QList<SearchTreeRow> buildRows(const QList<FileSystemSearchResult> &results,
                                          const ExpansionRule &isExpanded,
                                          const QList<FileSystemSearchTerm> &terms);
    static void appendRows(const SearchTreeNode &node, QList<SearchTreeRow> &rows, int depth,
                           const ExpansionRule &isExpanded,
                           const QList<FileSystemSearchTerm> &terms);
    static CompactSearchDirectory compactDirectory(const SearchTreeNode &node);
    // `text` with "[[[" and "]]]" around the merged ranges the terms match.
    static QString highlightName(const QString &text, const QList<FileSystemSearchTerm> &terms);
    static FileTypeIcon fileTypeIcon(const QString &name);
    static QString fileTypeIconName(FileTypeIcon icon);

    // The view model must outlive the tree; the query field is where Arrow Up on the first row
    // sends the caret.
    FileSearchResultTree(MkWorkspaceViewModel *viewModel, QWidget *queryField,
                         QWidget *parent = nullptr);
    ~FileSearchResultTree() override;

    // Builds the rows from the view model's results again and clamps the selection.
    void rebuildRows();
    const QList<SearchTreeRow> &rows() const { return m_rows; }
    int selectedIndex() const;
    // The label's area in the row's rect, as far as it is drawn.
    QRect labelRect(int row) const;
    QRect chevronRect(int row) const;
    // Whether row's label does not fit its space.
    bool isLabelElided(int row) const;
    int hoveredLabelRow() const { return m_hoveredLabel; }

    void activateRow(int row);
    void openFile(const SearchTreeRow &row);
    void navigateToFolder(const SearchTreeRow &row);
    void openParentFolder(const SearchTreeRow &row);
    void toggleNode(const QString &directoryPath);
    void ensureVisible(int row);
    // The root joined with the row's path; none without a local workspace or for a path that
    // would leave the root.
    std::optional<QString> absolutePathFor(const SearchTreeRow &row) const;

    // The context menu's entries for a row, and what a choice does.
    void populateContextMenu(MkPopupMenu &menu, const SearchTreeRow &row) const;
    void runContextMenuChoice(MkWorkspaceFileMenuAction action, const SearchTreeRow &row);
    void showResultContextMenuAt(int row, const QPoint &globalPosition);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    class RowModel;
    class FileRow;

    enum class HitPart { none, chevron, label, rowBackground };
    HitPart hitPart(const QPoint &position, int *row) const;
    void setSelectedIndex(int index);
    void setHoveredLabel(int row);
    void updateCursor(const QPoint &position);

    MkWorkspaceViewModel *m_viewModel;
    QPointer<QWidget> m_queryField;
    RowModel *m_model;
    FileRow *m_delegate;
    QList<SearchTreeRow> m_rows;
    int m_hoveredLabel = -1;
    // The row and part a primary press began on; the release acts only on the same.
    int m_pressedRow = -1;
    HitPart m_pressedPart = HitPart::none;
};
