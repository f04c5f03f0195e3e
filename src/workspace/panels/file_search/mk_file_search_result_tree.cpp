/*
 * Turns a flat list of search hits into a folder tree, flattens it to rows and shows them in a
 * list view with its own painting, hit testing and keys. rebuildRows() reads the hits, the
 * expansion state and the query from the view model; buildRows() and its helpers make the rows,
 * which the nested model and delegate read back by index. The selected index lives in the view
 * model, not in Qt's selection model. Row numbers hold only until the next rebuildRows(), so the
 * actions work on a copied row.
 */
#include "workspace/panels/file_search/mk_file_search_result_tree.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_detached_task.h"
#include "theme/mk_argb.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_search_result_actions.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <QVarLengthArray>

#include <algorithm>

namespace {

const QString kFileTreeLogArea = QStringLiteral("search");
constexpr MkArgb kFileTreeSelectedBackground = 0xFFE0E0E0;
constexpr MkArgb kFileTreeHoveredLabel = 0xFF2196F3;

QString childPath(const QString &parent, const QString &segment)
{
    // The root's path is empty, so its children get no leading slash: "" and "docs" give "docs",
    // then "docs" and "notes" give "docs/notes".
    return parent.isEmpty() ? segment : parent + u'/' + segment;
}

// The folder part of a workspace-relative path; "." for a file at the top.
QString parentOfRelativePath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // A slash at position 0 counts as the top too: "/a.md" gives ".", as "a.md" does, while
    // "docs/a.md" gives "docs".
    return slash <= 0 ? QStringLiteral(".") : path.left(slash);
}

} // namespace

// The rows as a list model; the delegate draws them from the tree's own rows.
class FileSearchResultTree::RowModel final : public QAbstractListModel
{
public:
    explicit RowModel(FileSearchResultTree *tree) : QAbstractListModel(tree), m_tree(tree) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A list model has children only under the invalid root index; a valid parent is a row,
        // and rows have none.
        return parent.isValid() ? 0 : static_cast<int>(m_tree->rows().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_tree->rows().size()) {
            return {};
        }
        // The delegate does not use this text to paint. It is there for accessibility and for
        // whatever else asks the model for a row's text.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return m_tree->rows()[index.row()].label;
        }
        return {};
    }

    void reset(const std::function<void()> &change)
    {
        // rowCount() reads the tree's live rows, so they may be replaced only inside `change`,
        // between the two reset calls. Swapping them elsewhere would leave the view with indexes
        // for rows that are gone.
        beginResetModel();
        change();
        endResetModel();
    }

private:
    FileSearchResultTree *m_tree;
};

// Draws one row: the chevron of a folder row (space for a file row), the icon and the label with
// its matches highlighted, on the selection's grey when selected.
class FileSearchResultTree::FileRow final : public QStyledItemDelegate
{
public:
    explicit FileRow(FileSearchResultTree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The width does not matter, but the height must be kRowHeight for every row:
        // ensureVisible() multiplies by it, and the view is told that item sizes are uniform.
        return {0, kRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int row = index.row();
        if (row < 0 || row >= m_tree->rows().size()) {
            return;
        }
        const SearchTreeRow &data = m_tree->rows()[row];
        const MkThemeData &theme = MkViewContext::themeOf(m_tree);
        painter->save();
        // Selection comes from the view model's index. The view runs with NoSelection, so the
        // option's state flags would not show it.
        if (row == m_tree->selectedIndex()) {
            painter->fillRect(option.rect, mkColor(kFileTreeSelectedBackground));
        }
        const QColor muted = mkTodoMutedColor(theme);
        const qreal ratio = m_tree->devicePixelRatioF();
        // chevronRect() and labelRect() are relative to the top of the row, so both are moved down
        // by the row's position in the viewport.
        const QRect chevron = m_tree->chevronRect(row).translated(0, option.rect.top());
        const int iconTop = option.rect.top() + (kRowHeight - kIconSize) / 2;
        if (data.isFolder()) {
            const bool expanded = data.expanded.value_or(false);
            painter->drawPixmap(chevron.topLeft(),
                                pixmap(expanded ? QStringLiteral("keyboard_arrow_down")
                                                : QStringLiteral("chevron_right"),
                                       MkMaterialIconStyle::filled, muted, ratio));
            painter->drawPixmap(QPoint(chevron.right() + 1 + kIconGap, iconTop),
                                expanded ? pixmap(QStringLiteral("folder_open"),
                                                  MkMaterialIconStyle::filled, muted, ratio)
                                         : pixmap(QStringLiteral("folder"),
                                                  MkMaterialIconStyle::outlined, muted, ratio));
        } else {
            const FileTypeIcon icon = fileTypeIcon(data.item->name);
            painter->drawPixmap(
                QPoint(chevron.right() + 1 + kIconGap, iconTop),
                pixmap(fileTypeIconName(icon),
                       icon == FileTypeIcon::audio ? MkMaterialIconStyle::filled
                                                   : MkMaterialIconStyle::outlined,
                       muted, ratio));
        }
        // The hovered label is drawn like a link, in blue and underlined, while its highlighted
        // matches keep the normal text colour.
        const bool hovered = row == m_tree->hoveredLabelRow();
        SnippetLineStyle style;
        style.font = m_tree->font();
        style.text = hovered ? mkColor(kFileTreeHoveredLabel) : mkColor(theme.colorScheme.onSurface);
        style.highlightText = mkColor(theme.colorScheme.onSurface);
        style.underlined = hovered;
        QRect label = m_tree->labelRect(row).translated(0, option.rect.top());
        // labelRect() is only as wide as the text, for hit testing. Painting gets all the space up
        // to 12 pixels from the row's right edge.
        label.setRight(option.rect.right() - 12);
        mkDrawSnippetLine(*painter, label, snippetSpan(data.markedLabel), style);
        painter->restore();
    }

private:
    QPixmap pixmap(const QString &name, MkMaterialIconStyle style, const QColor &color,
                   qreal ratio) const
    {
        // The key holds everything that affects the image, so a theme change or a move to a screen
        // with another pixel ratio finds no stale entry and renders a new one.
        const QString key = name + u'|' + QString::number(int(style)) + u'|'
                            + QString::number(color.rgba()) + u'|' + QString::number(ratio);
        auto found = m_pixmaps.constFind(key);
        if (found == m_pixmaps.constEnd()) {
            found = m_pixmaps.insert(key, mkMaterialIconPixmap(name, kIconSize, color, ratio,
                                                               style));
        }
        return *found;
    }

    FileSearchResultTree *m_tree;
    // Mutable because paint() is const yet fills the cache.
    mutable QHash<QString, QPixmap> m_pixmaps;
};

// Building the rows ---------------------------------------------------------------------------

QList<FileSearchResultTree::SearchTreeRow>
FileSearchResultTree::buildRows(const QList<FileSystemSearchResult> &results,
                                const ExpansionRule &isExpanded,
                                const QList<FileSystemSearchTerm> &terms)
{
    // The hits are first gathered into a tree of nodes, because whether a folder gets its own row
    // depends on everything found below it. appendRows() then flattens that tree into rows in
    // display order.
    SearchTreeNode root;
    // Every folder reached so far by its path, so that most hits find their folder without
    // walking; the views look into the nodes' own paths, which live as long as the tree.
    QHash<QStringView, SearchTreeNode *> folders;
    // Only a starting size, guessing about four hits to a folder; the hash grows when there are
    // more folders.
    folders.reserve(results.size() / 4 + 1);
    // With the root under the empty path, the parent of "/a.md" resolves to the root without a
    // walk.
    folders.insert(QStringView(root.path), &root);
    const auto walk = [&](QStringView folderPath) {
        if (SearchTreeNode *known = folders.value(folderPath)) {
            return known;
        }
        SearchTreeNode *node = &root;
        for (const QStringView segment : folderPath.tokenize(u'/', Qt::SkipEmptyParts)) {
            // Folders that are already there are reused, so "docs/a.md" and "docs/b.md" end up
            // under a single "docs" node.
            SearchTreeNode *child = node->childIndex.value(segment.toString());
            if (child == nullptr) {
                auto created = std::make_unique<SearchTreeNode>();
                created->name = segment.toString();
                created->path = childPath(node->path, created->name);
                child = created.get();
                node->childIndex.insert(created->name, child);
                node->children.push_back(std::move(created));
                // The key must view the node's own path and not folderPath, which belongs to the
                // caller. The node sits behind a unique_ptr, so it stays in place when its
                // parent's child list grows.
                folders.insert(QStringView(child->path), child);
            }
            node = child;
        }
        // A path with empty segments ("a//b") is known under its own spelling too; its view
        // must outlive the lookups, so it is kept in the node's list of aliases.
        if (folderPath != QStringView(node->path)) {
            // Example: "a//b" ends at the node with the path "a/b" and is added as an alias, so
            // the next hit in "a//b" is found at once. The view stays valid when the alias list
            // grows, because the string's characters do not move with it.
            node->aliases.append(folderPath.toString());
            folders.insert(QStringView(node->aliases.last()), node);
        }
        return node;
    };
    for (const FileSystemSearchResult &result : results) {
        if (result.type() == FileSystemResultType::folder) {
            const QString &path = *result.folderPath();
            // A folder path without any segment, such as "" or "/", would mean the root, which has
            // no row of its own.
            if (!path.split(u'/', Qt::SkipEmptyParts).isEmpty()) {
                // The mark gives a folder that is itself a hit a row of its own: it is neither
                // joined with its child nor with a single file in it.
                walk(path)->matched = true;
            }
            continue;
        }
        if (!result.file()) {
            continue;
        }
        const QString &path = result.file()->path;
        const qsizetype slash = path.lastIndexOf(u'/');
        // An empty path ends here as well: lastIndexOf() gives -1, and the size less one is -1
        // too.
        if (slash == path.size() - 1) {
            // A path without a file name after its last separator names no file.
            continue;
        }
        // Without a slash the file belongs to the root and so comes out at depth 0. The folders on
        // the way to a file hit are created but not marked as matched.
        SearchTreeNode *folder = slash < 0 ? &root : walk(QStringView(path).first(slash));
        folder->files.append(&*result.file());
    }
    QList<SearchTreeRow> rows;
    // An upper bound: a file hit gives at most one row and a node at most one, and collapsed or
    // joined folders give fewer.
    rows.reserve(results.size() + folders.size());
    appendRows(root, rows, 0, isExpanded, terms);
    return rows;
}

// Appends the node's files first and then its subfolders, each folder row followed directly by its
// contents one level deeper. The node itself gets no row here; the caller has already added it,
// and the root has none.
void FileSearchResultTree::appendRows(const SearchTreeNode &node, QList<SearchTreeRow> &rows,
                                      int depth, const ExpansionRule &isExpanded,
                                      const QList<FileSystemSearchTerm> &terms)
{
    std::vector<const FileSystemIndexItem *> files(node.files.begin(), node.files.end());
    // Names compare by character code, so upper case comes before lower case: "Zoo.md" is listed
    // ahead of "apple.md". The folders below are sorted the same way.
    std::sort(files.begin(), files.end(),
              [](const FileSystemIndexItem *a, const FileSystemIndexItem *b) {
                  return a->name < b->name;
              });
    for (const FileSystemIndexItem *file : files) {
        SearchTreeRow row;
        row.label = file->name;
        row.markedLabel = highlightName(row.label, terms);
        row.item = *file;
        row.depth = depth;
        rows.append(std::move(row));
    }
    std::vector<const SearchTreeNode *> children;
    children.reserve(node.children.size());
    for (const std::unique_ptr<SearchTreeNode> &child : node.children) {
        children.push_back(child.get());
    }
    std::sort(children.begin(), children.end(),
              [](const SearchTreeNode *a, const SearchTreeNode *b) { return a->name < b->name; });
    for (const SearchTreeNode *child : children) {
        const CompactSearchDirectory compact = compactDirectory(*child);
        const SearchTreeNode &deepest = *compact.node;
        SearchTreeRow row;
        row.depth = depth;
        // A chain that ends in one file and nothing else becomes a single file row:
        // "docs/2024/plan.md" found alone shows that whole path as its label, at the depth its
        // folder would have had. It is not a folder row, so it cannot be collapsed. A matched
        // folder is excepted, as it must stay visible as a hit.
        if (!deepest.matched && deepest.children.empty() && deepest.files.size() == 1) {
            const FileSystemIndexItem &file = *deepest.files.first();
            row.label = compact.label + u'/' + file.name;
            row.markedLabel = highlightName(row.label, terms);
            row.item = file;
            rows.append(std::move(row));
            continue;
        }
        // Without a rule everything is open. The state is asked for by the path of the last folder
        // in a joined chain, and the same path goes into directoryPath, which is what toggleNode()
        // receives.
        const bool expanded = isExpanded ? isExpanded(deepest.path) : true;
        row.label = compact.label;
        row.markedLabel = highlightName(row.label, terms);
        row.directoryPath = deepest.path;
        row.expanded = expanded;
        rows.append(std::move(row));
        // A collapsed folder keeps its row, but nothing below it is turned into rows at all.
        if (expanded) {
            appendRows(deepest, rows, depth + 1, isExpanded, terms);
        }
    }
}

// Follows a folder down for as long as it holds nothing but one subfolder, and joins the names. If
// "a" holds only "b", and "b" holds a file and "c", the label is "a/b" and the node is that of
// "b". A matched folder, one with files and one with several subfolders each end the chain.
FileSearchResultTree::CompactSearchDirectory
FileSearchResultTree::compactDirectory(const SearchTreeNode &node)
{
    QStringList names{node.name};
    const SearchTreeNode *current = &node;
    while (!current->matched && current->files.isEmpty() && current->children.size() == 1) {
        current = current->children.front().get();
        names.append(current->name);
    }
    return {names.join(u'/'), current};
}

// Returns the text with each matched stretch wrapped in "[[[" and "]]]", the form that
// snippetSpan() is later given for measuring and drawing. The text comes back unchanged when there
// are no terms or none of them matches.
QString FileSearchResultTree::highlightName(const QString &text,
                                            const QList<FileSystemSearchTerm> &terms)
{
    if (terms.isEmpty()) {
        return text;
    }
    // A tree of thousands of labels highlights each one: an ASCII label is lowered into a
    // buffer on the stack, and the ranges of all terms gather in one small array.
    QVarLengthArray<char16_t, 256> asciiLower(text.size());
    bool ascii = true;
    // The loop stops at the first character outside ASCII. The buffer is then only partly filled
    // and is not used; the text is lowered as a whole instead.
    for (qsizetype index = 0; ascii && index < text.size(); ++index) {
        const char16_t character = text.at(index).unicode();
        ascii = character < 0x80;
        asciiLower[index] = character >= u'A' && character <= u'Z'
                                ? char16_t(character - u'A' + u'a')
                                : character;
    }
    // Has to live as long as `lower`, which may be a view into it.
    const QString lowered = ascii ? QString() : text.toLower();
    const QStringView lower =
        ascii ? QStringView(asciiLower.constData(), asciiLower.size()) : QStringView(lowered);
    QVarLengthArray<FileSystemHighlightRange, 16> ranges;
    for (const FileSystemSearchTerm &term : terms) {
        forEachFileSystemSearchTermRange(lower, term, [&ranges](FileSystemHighlightRange range) {
            ranges.append(range);
        });
    }
    if (ranges.isEmpty()) {
        return text;
    }
    // Merging compares each range only with the last one kept, so the ranges must be in order of
    // their start. They arrive term by term, which is not that order.
    std::sort(ranges.begin(), ranges.end(),
              [](const FileSystemHighlightRange &a, const FileSystemHighlightRange &b) {
                  return a.start != b.start ? a.start < b.start : a.end < b.end;
              });
    // Overlapping and touching ranges merge, in place.
    qsizetype mergedCount = 0;
    // Example: 0 to 3 and 2 to 5 become 0 to 5, and a following 5 to 7 touches it and makes 0 to
    // 7. The write position never passes the read position, so no range is overwritten before it
    // is read.
    for (qsizetype index = 0; index < ranges.size(); ++index) {
        const FileSystemHighlightRange range = ranges[index];
        if (mergedCount > 0 && range.start <= ranges[mergedCount - 1].end) {
            ranges[mergedCount - 1].end = std::max(ranges[mergedCount - 1].end, range.end);
        } else {
            ranges[mergedCount++] = range;
        }
    }
    ranges.resize(mergedCount);
    QString marked;
    // Each range adds six characters, three for the opening and three for the closing marker.
    marked.reserve(text.size() + ranges.size() * 6);
    qsizetype position = 0;
    for (const FileSystemHighlightRange &range : ranges) {
        // The ranges are of the lower-cased text; a case mapping that changes the length must
        // not carry them past the end.
        const qsizetype start = std::clamp(range.start, position, text.size());
        const qsizetype end = std::clamp(range.end, start, text.size());
        // A range pushed wholly past the end is now empty and would only leave a pair of markers
        // around nothing.
        if (start == end) {
            continue;
        }
        // First the plain text since the last match, then the match. With the range 2 to 6,
        // "Report.md" becomes "Re[[[port]]].md", keeping the original case.
        marked += QStringView(text).mid(position, start - position);
        marked += QStringLiteral("[[[");
        marked += QStringView(text).mid(start, end - start);
        marked += QStringLiteral("]]]");
        position = end;
    }
    marked += QStringView(text).mid(position);
    return marked;
}

// Goes by the part from the last dot on, in lower case: "Photo.JPG" looks up ".jpg" and "a.tar.md"
// looks up ".md". A name without a dot, or with an extension not in the table, gets the generic
// icon.
FileSearchResultTree::FileTypeIcon FileSearchResultTree::fileTypeIcon(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return FileTypeIcon::generic;
    }
    const QString extension = name.mid(dot).toLower();
    // Built on the first call and shared by the later ones. The dot is part of each key, matching
    // the extension cut out above.
    static const QHash<QString, FileTypeIcon> icons = [] {
        QHash<QString, FileTypeIcon> byExtension;
        for (const char *extension : {".md", ".markdown"}) {
            byExtension.insert(QString::fromLatin1(extension), FileTypeIcon::document);
        }
        for (const char *extension : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
            byExtension.insert(QString::fromLatin1(extension), FileTypeIcon::image);
        }
        for (const char *extension :
             {".mp3", ".m4a", ".aac", ".wav", ".ogg", ".oga", ".opus", ".flac", ".wma"}) {
            byExtension.insert(QString::fromLatin1(extension), FileTypeIcon::audio);
        }
        for (const char *extension : {".mp4", ".m4v", ".mov", ".webm", ".mkv", ".avi"}) {
            byExtension.insert(QString::fromLatin1(extension), FileTypeIcon::video);
        }
        return byExtension;
    }();
    return icons.value(extension, FileTypeIcon::generic);
}

QString FileSearchResultTree::fileTypeIconName(FileTypeIcon icon)
{
    switch (icon) {
    case FileTypeIcon::document:
        return QStringLiteral("description");
    case FileTypeIcon::image:
        return QStringLiteral("image");
    case FileTypeIcon::audio:
        return QStringLiteral("audiotrack");
    case FileTypeIcon::video:
        return QStringLiteral("movie");
    case FileTypeIcon::generic:
        // Falls through to the return after the switch, so that a value not listed here also gets
        // an icon name.
        break;
    }
    return QStringLiteral("insert_drive_file");
}

// The view ----------------------------------------------------------------------------------

FileSearchResultTree::FileSearchResultTree(MkWorkspaceViewModel *viewModel, QWidget *queryField,
                                           QWidget *parent)
    : QListView(parent)
    , m_viewModel(viewModel)
    , m_queryField(queryField)
    , m_model(new RowModel(this))
    , m_delegate(new FileRow(this))
{
    setObjectName(QStringLiteral("fileSearchResultTree"));
    setFrameShape(QFrame::NoFrame);
    // Holds because the delegate gives the same height for each row; it spares the view from
    // measuring them one by one.
    setUniformItemSizes(true);
    // Qt's selection is switched off because the selected row is the view model's index, painted
    // by the delegate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the query field's Arrow Down or submit gives the tree the focus, never a click.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, move events would arrive only while a button is held, and the labels could
    // not react to hovering.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, 0, 0, kBottomPadding);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // Fills the rows at once, so whoever creates the tree need not call this again for the same
    // results.
    rebuildRows();
    // The view has no final size yet, so scrolling to a selection left in the view model waits for
    // a later frame. The tree may be gone by then, hence the guard.
    const QPointer<FileSearchResultTree> self(this);
    mkAfterNextFrame(this, [self] {
        if (self && self->selectedIndex() >= 0) {
            self->ensureVisible(self->selectedIndex());
        }
    });
}

FileSearchResultTree::~FileSearchResultTree() = default;

// Reads everything anew from the view model. It has to be called after each change to the results,
// the query or a folder's expansion, since the tree does not listen to the model itself.
void FileSearchResultTree::rebuildRows()
{
    QList<SearchTreeRow> rows;
    if (m_viewModel != nullptr) {
        MkWorkspaceViewModel *model = m_viewModel;
        rows = buildRows(
            model->searchResults(),
            [model](const QString &path) { return model->isFileSearchNodeExpanded(path); },
            parseFileSystemSearchQuery(model->searchQuery()).terms);
    }
    // Read before the reset and put back after it, so that opening a folder does not lose the
    // user's place. The scroll bar limits the value to its range.
    const int scrolled = verticalScrollBar()->value();
    // The rows are complete before the reset starts, which keeps the time between its two halves
    // down to a move.
    m_model->reset([&] { m_rows = std::move(rows); });
    verticalScrollBar()->setValue(scrolled);
    // The old number may now belong to another row; the next mouse move finds the label again.
    m_hoveredLabel = -1;
    // The selection is kept by number, not by path. With row 7 selected and 5 rows left it becomes
    // 4, and with no rows left it becomes -1, which means none.
    if (m_viewModel != nullptr && m_viewModel->searchSelectedIndex >= m_rows.size()) {
        m_viewModel->searchSelectedIndex = static_cast<int>(m_rows.size()) - 1;
    }
    viewport()->update();
}

int FileSearchResultTree::selectedIndex() const
{
    return m_viewModel != nullptr ? m_viewModel->searchSelectedIndex : -1;
}

void FileSearchResultTree::setSelectedIndex(int index)
{
    if (m_viewModel == nullptr) {
        return;
    }
    // Written without notification: only the tree shows the selection.
    m_viewModel->searchSelectedIndex = index;
    viewport()->update();
}

QRect FileSearchResultTree::chevronRect(int row) const
{
    // A row out of range is treated as depth 0 instead of being read.
    const int depth = row >= 0 && row < m_rows.size() ? m_rows[row].depth : 0;
    return {depth * kIndentStep + kIndentBase, (kRowHeight - kChevronSize) / 2, kChevronSize,
            kChevronSize};
}

// The area that reacts as the label: as wide as its text, but at most up to 12 pixels from the
// viewport's right edge. It is relative to the row's top, like chevronRect().
QRect FileSearchResultTree::labelRect(int row) const
{
    if (row < 0 || row >= m_rows.size()) {
        return {};
    }
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get its edge. File
    // rows have no chevron but leave the same space, so labels of equal depth line up.
    const int left = chevronRect(row).right() + 1 + kIconGap + kIconSize + kLabelGap;
    const int available = std::max(0, viewport()->width() - 12 - left);
    const int width = std::min(available, mkSnippetLineWidth(snippetSpan(m_rows[row].markedLabel),
                                                             font()));
    const int height = fontMetrics().height();
    return {left, (kRowHeight - height) / 2, width, height};
}

// labelRect() cuts its width to the space available, so text that measures wider than the
// rectangle does not fit.
bool FileSearchResultTree::isLabelElided(int row) const
{
    if (row < 0 || row >= m_rows.size()) {
        return false;
    }
    const QRect label = labelRect(row);
    return mkSnippetLineWidth(snippetSpan(m_rows[row].markedLabel), font()) > label.width();
}

// Finds the row at a viewport position and the part of it that was hit. `row` is always written,
// -1 meaning none, and HitPart::none goes together with -1.
FileSearchResultTree::HitPart FileSearchResultTree::hitPart(const QPoint &position,
                                                            int *row) const
{
    const QModelIndex index = indexAt(position);
    *row = index.isValid() ? index.row() : -1;
    if (*row < 0) {
        return HitPart::none;
    }
    const QRect rowRect = visualRect(index);
    // Taken relative to the row's top, since the rectangles compared with it start from there.
    const QPoint inRow = position - QPoint(0, rowRect.top());
    if (labelRect(*row).contains(inRow)) {
        return HitPart::label;
    }
    if (m_rows[*row].isFolder()) {
        // The chevron's area and the rest of the row both toggle the folder.
        return chevronRect(*row).contains(inRow) ? HitPart::chevron : HitPart::rowBackground;
    }
    return HitPart::rowBackground;
}

void FileSearchResultTree::setHoveredLabel(int row)
{
    // Mouse moves come in quickly, so a repaint is asked for only when the hovered row changes.
    if (row != m_hoveredLabel) {
        m_hoveredLabel = row;
        viewport()->update();
    }
}

void FileSearchResultTree::updateCursor(const QPoint &position)
{
    int row = -1;
    const HitPart part = hitPart(position, &row);
    // Only the label counts as hovered; over the chevron or the rest of the row no label is
    // underlined.
    setHoveredLabel(part == HitPart::label ? row : -1);
    // Folder rows show the hand all over; file rows only over the label.
    const bool hand =
        part == HitPart::label || (row >= 0 && m_rows[row].isFolder() && part != HitPart::none);
    if (hand) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void FileSearchResultTree::mouseMoveEvent(QMouseEvent *event)
{
    // The event is not passed to the base class, so the list view's own handling of moves does not
    // run.
    updateCursor(event->position().toPoint());
    event->accept();
}

void FileSearchResultTree::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHoveredLabel(-1);
}

void FileSearchResultTree::mousePressEvent(QMouseEvent *event)
{
    // Clicks never move the selection nor take the focus.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Both the row and its part are remembered, because the release has to match the two before it
    // counts as a click.
    m_pressedPart = hitPart(event->position().toPoint(), &m_pressedRow);
}

void FileSearchResultTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click counts as another tap.
    mousePressEvent(event);
}

void FileSearchResultTree::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    int row = -1;
    const HitPart part = hitPart(event->position().toPoint(), &row);
    if (event->button() == Qt::RightButton) {
        // The menu opens on release, for the row under the pointer then. Where the button went
        // down is not compared.
        if (row >= 0) {
            showResultContextMenuAt(row, event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int pressedRow = m_pressedRow;
    const HitPart pressedPart = m_pressedPart;
    // Cleared before the comparison, so a release without a press of its own cannot repeat an
    // earlier click: the stored row is then -1 and matches none.
    m_pressedRow = -1;
    m_pressedPart = HitPart::none;
    // Dragging from one row to another, or from the label to the chevron of the same row, does
    // nothing.
    if (row < 0 || row != pressedRow || part != pressedPart) {
        return;
    }
    mkCatchAndLog(kFileTreeLogArea, QStringLiteral("Could not open the search result"), [&] {
        // Copied because toggling rebuilds the rows, and toggleNode() still uses the path it was
        // given while doing so.
        const SearchTreeRow target = m_rows[row];
        // On a folder the label opens the folder elsewhere, while the chevron and the background
        // expand or collapse it. On a file only the label does something.
        if (part == HitPart::label) {
            activateRow(row);
        } else if (target.isFolder() && target.directoryPath) {
            toggleNode(*target.directoryPath);
        }
    });
}

bool FileSearchResultTree::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        int row = -1;
        // The full name is offered only where the label is cut off.
        if (hitPart(help->pos(), &row) == HitPart::label && isLabelElided(row)) {
            // The name is escaped because the tooltip is HTML and a file name may contain "&" or
            // "<". Both values go into a single arg() call, so a "%1" inside a name is not taken
            // for a placeholder.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='max-width:%1px'>%2</p>")
                                   .arg(QString::number(kTooltipWidth),
                                        m_rows[row].label.toHtmlEscaped()),
                               viewport());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // The tooltip event ends here in both cases and does not reach the list view's own
        // handling.
        return true;
    }
    return QListView::viewportEvent(event);
}

void FileSearchResultTree::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Coming in from the query field, the first row is selected so that Return has something to
    // act on. A selection that is already there is kept.
    if (selectedIndex() < 0 && !m_rows.isEmpty()) {
        setSelectedIndex(0);
        ensureVisible(0);
    }
}

void FileSearchResultTree::keyPressEvent(QKeyEvent *event)
{
    const int count = static_cast<int>(m_rows.size());
    if (count == 0) {
        // Ignored keys go on to the parent widget, as do those of the default case below.
        event->ignore();
        return;
    }
    const int selection = selectedIndex();
    switch (event->key()) {
    case Qt::Key_Down: {
        // From no selection, -1, this moves to row 0; on the last row it stays where it is.
        const int next = std::min(selection + 1, count - 1);
        setSelectedIndex(next);
        ensureVisible(next);
        break;
    }
    case Qt::Key_Up:
        // Going up from the first row leaves the tree: the selection is cleared and the focus
        // returns to the query field, the reverse of entering with Arrow Down.
        if (selection <= 0) {
            setSelectedIndex(-1);
            if (m_queryField) {
                m_queryField->setFocus(Qt::OtherFocusReason);
            }
        } else {
            setSelectedIndex(selection - 1);
            ensureVisible(selection - 1);
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection >= 0 && selection < count) {
            mkCatchAndLog(kFileTreeLogArea, QStringLiteral("Could not open the search result"),
                          [&] { activateRow(selection); });
        }
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// Scrolls by the smallest amount that shows the whole row and leaves the position alone when it is
// already in view. If rows were 24 high and the viewport 100, row 5 would span 120 to 144 and move
// the offset from 0 to 44.
void FileSearchResultTree::ensureVisible(int row)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int top = row * kRowHeight;
    const int bottom = top + kRowHeight;
    const int visible = viewport()->height();
    int offset = bar->value();
    if (top < offset) {
        offset = top;
    } else if (bottom > offset + visible) {
        offset = bottom - visible;
    }
    bar->setValue(std::clamp(offset, 0, std::max(0, bar->maximum())));
}

// Activation --------------------------------------------------------------------------------

void FileSearchResultTree::activateRow(int row)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // A copy: opening may rebuild the rows.
    const SearchTreeRow target = m_rows[row];
    // Activating a folder goes to it and does not change its expansion, which is left to
    // toggleNode().
    if (target.isFolder()) {
        navigateToFolder(target);
    } else {
        openFile(target);
    }
}

std::optional<QString> FileSearchResultTree::absolutePathFor(const SearchTreeRow &row) const
{
    // A file row is resolved by its item's path and a folder row by its directory path. The result
    // may be empty, so callers have to check it.
    return mkWorkspaceIndexPath(m_viewModel,
                                row.item ? row.item->path : row.directoryPath.value_or(QString()));
}

void FileSearchResultTree::openFile(const SearchTreeRow &row)
{
    MkWorkspaceViewModel *model = m_viewModel;
    if (model == nullptr || !row.item) {
        return;
    }
    // In a local workspace a Markdown file is opened and any other file is shown in the file
    // manager. In a cloud one, each file goes to openIndexedDocument by its indexed path.
    if (model->activeLocalWorkspace()) {
        const std::optional<QString> path = absolutePathFor(row);
        // Without a path nothing was opened, so the panel is left open as well.
        if (!path) {
            return;
        }
        const MkWorkspaceViewModel::AsyncPathAction &action =
            isMarkdownFileName(row.item->name) ? model->openPath : model->showInExplorer;
        // The view model's actions are optional callables, and calling an empty std::function
        // would throw.
        if (action) {
            mkRunDetached(action(*path), QStringLiteral("Could not open file"), kFileTreeLogArea);
        }
    } else if (model->activeCloudWorkspace()) {
        if (model->openIndexedDocument) {
            mkRunDetached(model->openIndexedDocument(row.item->path, std::nullopt),
                          QStringLiteral("Could not open note"), kFileTreeLogArea);
        }
    } else {
        return;
    }
    // Reached for local and cloud files alike, once an opening was started or its callable turned
    // out to be unset.
    if (model->closeMobilePanel) {
        model->closeMobilePanel();
    }
}

void FileSearchResultTree::navigateToFolder(const SearchTreeRow &row)
{
    if (m_viewModel != nullptr && row.directoryPath) {
        mkShowIndexedFolder(*m_viewModel, *row.directoryPath);
    }
}

// Shows the folder that contains a file, in the files tab for a local workspace and through
// openIndexedDirectory for a cloud one. Folder rows have no item and are turned away.
void FileSearchResultTree::openParentFolder(const SearchTreeRow &row)
{
    MkWorkspaceViewModel *model = m_viewModel;
    if (model == nullptr || !row.item) {
        return;
    }
    const QString parent = parentOfRelativePath(row.item->path);
    if (const std::optional<MkWorkspaceConfig> workspace = model->activeLocalWorkspace()) {
        // The starting value serves a file at the top, whose parent is "."; any other parent
        // replaces it.
        std::optional<QString> folder = workspace->rootDirectory();
        if (!parent.isEmpty() && parent != QStringLiteral(".")) {
            // A row with only a directory path is enough for absolutePathFor() to resolve a
            // folder.
            SearchTreeRow parentRow;
            parentRow.directoryPath = parent;
            folder = absolutePathFor(parentRow);
        }
        if (!folder) {
            return;
        }
        // The folder is handed over first and the tab switched afterwards, so that the tab opens
        // on the new folder.
        if (model->updateFileEntries) {
            model->updateFileEntries(*folder);
        }
        model->setActiveRightPanelTab(MkRightPanelTab::files);
    } else if (model->activeCloudWorkspace() && model->openIndexedDirectory) {
        // The top is passed to the cloud callable as an empty path, not as ".".
        QString relative = parent == QStringLiteral(".") ? QString() : parent;
        relative.replace(u'\\', u'/');
        mkRunDetached(model->openIndexedDirectory(relative),
                      QStringLiteral("Could not open folder"), kFileTreeLogArea);
    }
}

void FileSearchResultTree::toggleNode(const QString &directoryPath)
{
    if (m_viewModel == nullptr) {
        return;
    }
    // The view model does not notify for a folder's expansion: the tree rebuilds itself.
    m_viewModel->toggleFileSearchNodeExpanded(directoryPath);
    rebuildRows();
}

// The context menu --------------------------------------------------------------------------

void FileSearchResultTree::populateContextMenu(MkPopupMenu &menu, const SearchTreeRow &row) const
{
    if (m_viewModel == nullptr) {
        return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // A local workspace takes precedence; cloud entries appear only when there is no local one.
    const bool cloud = !m_viewModel->activeLocalWorkspace() && m_viewModel->activeCloudWorkspace();
    const bool file = !row.isFolder();
    // The shared entries for opening a file are offered only when its path can be resolved.
    if (!cloud && file && absolutePathFor(row)) {
        mkWorkspaceFileOpenMenuItems(menu, texts);
    }
    // For cloud notes each entry depends on its callable being set, so the menu offers nothing
    // that could not run.
    if (cloud && file && isMarkdownFileName(row.item->name)) {
        if (m_viewModel->openIndexedDocumentInNewTab) {
            mkPopupMenuItem(&menu, texts.actionOpenInNewTab(),
                            QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewTab));
        }
        if (m_viewModel->openIndexedDocumentInSplitView) {
            mkPopupMenuItem(&menu, texts.actionOpenInSplitView(),
                            QVariant::fromValue(MkWorkspaceFileMenuAction::openInSplitView));
        }
    }
    // Files in either kind of workspace and cloud folders get "open folder"; a local folder gets
    // "show in explorer" instead.
    if (file || cloud) {
        mkPopupMenuItem(&menu, texts.actionOpenFolder(),
                        QVariant::fromValue(MkWorkspaceFileMenuAction::openFolder));
    } else {
        mkPopupMenuItem(&menu, texts.actionShowInExplorer(),
                        QVariant::fromValue(MkWorkspaceFileMenuAction::showInExplorer));
    }
}

// Carries out a choice from populateContextMenu() on the row the menu was opened for.
void FileSearchResultTree::runContextMenuChoice(MkWorkspaceFileMenuAction action,
                                                const SearchTreeRow &row)
{
    MkWorkspaceViewModel *model = m_viewModel;
    if (model == nullptr) {
        return;
    }
    const std::optional<QString> path = absolutePathFor(row);
    // The shared handler goes first when there is a path. The switch below sees only what it
    // declined, or choices for rows without a path.
    if (path && handleMkWorkspaceFileOpenMenuAction(action, *path, *model)) {
        return;
    }
    const bool file = !row.isFolder();
    switch (action) {
    case MkWorkspaceFileMenuAction::openInNewTab:
        if (file && model->openIndexedDocumentInNewTab) {
            mkRunDetached(model->openIndexedDocumentInNewTab(row.item->path),
                          QStringLiteral("Could not open note"), kFileTreeLogArea);
        }
        break;
    case MkWorkspaceFileMenuAction::openInSplitView:
        if (file && model->openIndexedDocumentInSplitView) {
            mkRunDetached(model->openIndexedDocumentInSplitView(row.item->path),
                          QStringLiteral("Could not open note"), kFileTreeLogArea);
        }
        break;
    case MkWorkspaceFileMenuAction::openFolder:
        // For a file this means the folder around it, for a folder row the folder itself.
        if (file) {
            openParentFolder(row);
        } else {
            navigateToFolder(row);
        }
        break;
    case MkWorkspaceFileMenuAction::showInExplorer:
        if (path && model->showInExplorer) {
            mkRunDetached(model->showInExplorer(*path), QStringLiteral("Could not show file"),
                          kFileTreeLogArea);
        }
        break;
    default:
        break;
    }
}

void FileSearchResultTree::showResultContextMenuAt(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // A copy, because the rows may be rebuilt while the menu is open and the number could then
    // mean another row.
    const SearchTreeRow target = m_rows[row];
    MkPopupMenu menu(this);
    populateContextMenu(menu, target);
    // Without a view model no entries are added, and an empty menu is not opened.
    if (menu.actions().isEmpty()) {
        return;
    }
    const QPointer<FileSearchResultTree> self(this);
    const std::optional<MkWorkspaceFileMenuAction> chosen =
        menu.execAs<MkWorkspaceFileMenuAction>(globalPosition);
    // The menu ran its own event loop: the tree may have gone meanwhile.
    if (chosen && self) {
        mkCatchAndLog(kFileTreeLogArea, QStringLiteral("Could not open the search result"),
                      [&] { runContextMenuChoice(*chosen, target); });
    }
}
