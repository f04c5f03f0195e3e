/*
 * Turns a table node's rows and cells into boxes, and drops or remakes parts of them as the
 * painted window moves. A build gathers the cells into a shared inputs object, decides which rows
 * weigh in the column widths, makes the cell boxes, and leaves callbacks that later layouts use to
 * measure columns and to fill in stowed rows. Rows far from the window are recorded in
 * m_stowedRows with their height and measurements, and the next build hands the table those
 * figures instead of cells. Stowing relies on the rectangles of a finished layout and the window
 * of a paint.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"
#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_visibility_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"
#include "editor/mk_editor/view/node_view/table/mk_table_handle.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"
#include "editor/mk_editor/view/node_view/table/mk_table_row_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <algorithm>

namespace {

// The cells of a table as its column widths measure them, in the style of their row.
class MkTableViewCellMeasurer : public MkTableCellMeasurer
{
public:
    // Keeps references, not copies, so the arguments must outlive the measurer. The width callback
    // in build() makes one on the stack for a single computation.
    MkTableViewCellMeasurer(const QList<QList<std::shared_ptr<MkTableCellNodeView>>> &cells,
                            const QList<QList<bool>> &empty,
                            const QList<QList<ContentWidths>> &stowed,
                            const MkNodeBuildContext &context)
        : m_cells(cells), m_empty(empty), m_stowed(stowed), m_context(context)
    {
    }

    // Rows may hold fewer cells than the table has columns, and at() needs a valid index, so the
    // column must lie below that row's own cell count.
    bool isEmpty(int row, int column) const override { return m_empty.at(row).at(column); }
    ContentWidths contentWidths(int row, int column) const override
    {
        // A filled list marks the row as stowed. The recorded widths then answer for cells whose
        // boxes have been let go.
        if (!m_stowed.at(row).isEmpty())
            return m_stowed.at(row).at(column);
        return m_cells.at(row).at(column)->contentWidths(m_context);
    }
    double widestAtomicWidth(int row, int column) const override
    {
        // Rows with images or formulas are not stowed.
        if (!m_stowed.at(row).isEmpty())
            return 0;
        return m_cells.at(row).at(column)->widestAtomicWidth();
    }

private:
    const QList<QList<std::shared_ptr<MkTableCellNodeView>>> &m_cells;
    const QList<QList<bool>> &m_empty;
    const QList<QList<ContentWidths>> &m_stowed;
    const MkNodeBuildContext &m_context;
};

// What one build hands to the layouts that follow it: the cells and the rows that weigh.
struct MkTableWidthInputs
{
    // Shared ownership keeps the cell views alive for as long as a callback holds these inputs.
    QList<QList<std::shared_ptr<MkTableCellNodeView>>> cells;
    QStringList rowIds;
    // Whether each cell shows nothing, worked out once per build.
    QList<QList<bool>> empty;
    // What the cells of each stowed row measured; empty for a row with cells.
    QList<QList<MkTableCellMeasurer::ContentWidths>> stowedWidths;
    QList<int> cellCounts;
    // Runs parallel to the rows: true where the row's id was in m_countedRowIds at build time.
    QList<bool> countedRows;
    // The cell count of the longest row: rows of 2, 3 and 1 cells give 3.
    int columnCount = 0;
    // Held by value because the callbacks run after build() has returned, when its argument may be
    // gone.
    MkNodeBuildContext context;
};

} // namespace

MkTableNodeView::MkTableNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
{
}

MkTableNodeView::~MkTableNodeView()
{
    // Inside a destructor this virtual call resolves to this class's own version.
    dispose();
}

MkTableNode &MkTableNodeView::node() const
{
    // The cast is unchecked, so this view must be made for a table node, although the constructor
    // takes any MkNode.
    return static_cast<MkTableNode &>(MkNodeView::node());
}

void MkTableNodeView::dispose()
{
    // Disconnected first, so that a change signal cannot ask for a rebuild of a view that is being
    // taken down.
    QObject::disconnect(m_revisionConnection);
    m_watchedRevision = nullptr;
    m_handle.reset();
    // A press in progress may keep the boxes a while longer; they must not call back here.
    if (m_layoutBox) {
        m_layoutBox->setOnMoved({});
        m_layoutBox->table().setRowBuilder({});
        m_layoutBox->surface().setExecuteCommand({});
        // The command callback is already cleared at this point, so ending the drag cannot run a
        // command through it.
        m_layoutBox->surface().cancelDrag();
    }
    for (const std::shared_ptr<MkConcealedTableCellOverlay> &overlay : std::as_const(m_overlays)) {
        // The pointer-down callback holds a raw pointer to this view and must not outlive it.
        overlay->setOnPointerDown({});
        overlay->setOnTap({});
    }
    MkNodeView::dispose();
}

MkConcealedTableCellOverlay *MkTableNodeView::overlayForCell(const QString &cellId) const
{
    const auto found = m_overlays.constFind(cellId);
    return found == m_overlays.constEnd() ? nullptr : found->get();
}

QList<std::shared_ptr<MkTableRowNodeView>> MkTableNodeView::rowViews() const
{
    // Children that are not row views are passed over. Row indexes in this class count only the
    // views in this list, in child order.
    QList<std::shared_ptr<MkTableRowNodeView>> rows;
    for (const MkNodeView::Ptr &child : childViews()) {
        if (auto row = std::dynamic_pointer_cast<MkTableRowNodeView>(child))
            rows.append(std::move(row));
    }
    return rows;
}

bool MkTableNodeView::isEditingInside() const
{
    const MkDocumentRootNodeView *root = rootView();
    if (!root || !root->viewModel())
        return false;
    const MkDocumentRootNodeViewModel &model = root->rootViewModel();
    if (!model.editable())
        return false;
    // A selection goes before the caret, and only its extent is looked at: one that starts in the
    // table but extends to a paragraph below does not count as editing inside.
    const std::optional<DocumentPosition> caret =
        model.selection() ? std::optional<DocumentPosition>(model.selection()->extent())
                          : model.caretPosition();
    return caret && caret->containsNode(nodeId());
}

// Picks the rows that weigh in the column widths. Say A and B have content and C is empty when the
// caret enters: the frozen set is {A, B}, and typing in C leaves it so. Once the caret leaves, the
// frozen set is dropped and the next build counts A, B and C.
void MkTableNodeView::updateCountedRows(const QList<std::shared_ptr<MkTableRowNodeView>> &rows,
                                        const QList<QList<bool>> &empty)
{
    QSet<QString> existing;
    QSet<QString> contentRows;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const QString id = rows.at(index)->nodeId();
        existing.insert(id);
        // One cell with visible content is enough for the whole row to weigh.
        if (empty.at(index).contains(false))
            contentRows.insert(id);
    }
    // Rows that gain content while the caret stays in the table keep the weights as they were
    // when it came in, so the columns do not jump under the user's typing.
    const bool editingInside = isEditingInside();
    if (!editingInside)
        m_frozenContentRowIds.reset();
    else if (!m_contentRowsFrozen || !m_frozenContentRowIds)
        m_frozenContentRowIds = contentRows;
    m_contentRowsFrozen = editingInside;
    // Both branches are lvalues, so intersect() trims the chosen set in place. While editing
    // inside, a deleted row therefore leaves the frozen set as well.
    m_countedRowIds = (editingInside ? *m_frozenContentRowIds : contentRows).intersect(existing);
}

void MkTableNodeView::watchRevision(const MkTableCellContentVisibilityScope *scope)
{
    MkContentChangeNotifier *revision = scope ? scope->revision.data() : nullptr;
    // An unchanged notifier keeps its connection, so repeated builds do not pile up rebuild
    // requests. A null scope ends the watch.
    if (revision == m_watchedRevision)
        return;
    QObject::disconnect(m_revisionConnection);
    m_watchedRevision = revision;
    if (!revision)
        return;
    // No context object is passed, so Qt does not end this connection when the view goes. The
    // stored handle is what dispose() needs to cut it.
    m_revisionConnection = QObject::connect(revision, &MkContentChangeNotifier::changed, [this] {
        if (requestRebuild())
            requestRebuild()();
    });
}

// Gives back the bare cell content or an overlay around it. Under a scope, column 0 comes back
// bare, while column 1 onwards comes back wrapped even when visible, so that revealing a cell
// changes the overlay's state and not the box structure. The ids of wrapped cells go into
// usedOverlays, from which build() learns which overlays to keep.
std::shared_ptr<MkRenderBox>
MkTableNodeView::buildTableCell(MkTableCellNodeView &cellView, int column,
                                const MkTableCellContentVisibilityScope *scope, int row,
                                const MkNodeBuildContext &context, QSet<QString> &usedOverlays)
{
    // The first column names the row and is never concealed.
    const bool concealable = scope && column >= 1;
    const bool visible = !concealable || !scope->isCellContentVisible
        || scope->isCellContentVisible(node(), cellView.node(), row, column);
    // A copy, so the visibility flag reaches this cell's content and not its neighbours.
    MkNodeBuildContext cellContext = context;
    cellContext.tableCellContentPaintVisible = visible;
    std::shared_ptr<MkRenderBox> content = buildKeyedChild(cellContext, cellView);
    if (!concealable)
        return content;
    const QString cellId = cellView.nodeId();
    // Keyed by cell id, so a cell that moves to another row or column keeps its overlay. What
    // depends on the position is set afresh below.
    std::shared_ptr<MkConcealedTableCellOverlay> &overlay = m_overlays[cellId];
    if (!overlay)
        overlay = std::make_shared<MkConcealedTableCellOverlay>();
    usedOverlays.insert(cellId);
    // Content shown bare by an earlier build still has the table as its parent, and the table must
    // let it go before the overlay adopts it.
    if (overlay->child() != content.get()) {
        if (auto *table = dynamic_cast<MkTableBox *>(content->parent()))
            table->releaseCell(*content);
        overlay->setChild(content);
    }
    overlay->setContentVisible(visible);
    overlay->setHeaderCell(row == 0);
    // A value of zero counts as unset and falls back to onSurface.
    overlay->setColor(context.colorScheme.onSurfaceVariant ? context.colorScheme.onSurfaceVariant
                                                           : context.colorScheme.onSurface);
    overlay->setOnPointerDown([this](int pointerId) { consumePointerCandidate(pointerId); });
    // Weak pointers keep an overlay that outlives its nodes from prolonging their lives; a tap
    // then does nothing.
    const std::weak_ptr<MkTableCellNode> cellNode =
        std::static_pointer_cast<MkTableCellNode>(cellView.nodePtr());
    const std::weak_ptr<MkNode> tableNode = nodePtr();
    overlay->setOnTap([tap = scope->onCellTap, cellNode, tableNode, row, column] {
        const std::shared_ptr<MkTableCellNode> cell = cellNode.lock();
        const std::shared_ptr<MkNode> table = tableNode.lock();
        if (tap && cell && table)
            tap(static_cast<const MkTableNode &>(*table), *cell, row, column);
    });
    // The host is looked up at the time of the call, since there may be none yet. The provider is
    // copied, so this callback does not depend on the view.
    overlay->setClaimFunctions([provider = m_viewHostProvider]() -> std::optional<MkPointerClaimFunctions> {
        MkEditorViewHost *host = provider ? provider() : nullptr;
        return host ? host->pointerClaims() : std::nullopt;
    });
    return overlay;
}

// Expects the layout box to exist when show is true, because the anchor refers to it. A handle
// that is already there stays as it is, with the callbacks it was made with, until it is hidden
// and shown again.
void MkTableNodeView::updateHandle(bool show)
{
    if (!show) {
        m_handle.reset();
        return;
    }
    if (m_handle)
        return;
    MkTableMenuRequest request;
    request.tableNodeId = nodeId();
    request.executeCommand = execute();
    if (const std::shared_ptr<EditorPointerHandler> &handler = pointerHandler())
        request.consumePointer = [weak = std::weak_ptr<EditorPointerHandler>(handler)](int id) {
            if (const std::shared_ptr<EditorPointerHandler> live = weak.lock())
                live->consumePointer(id);
        };
    // The menu is anchored at the table's top right corner in the viewport. There is no anchor
    // once the box is gone or when it reports no rectangle.
    request.anchor = [weak = std::weak_ptr<MkTableLayoutBox>(m_layoutBox)]() -> std::optional<QPointF> {
        const std::shared_ptr<MkTableLayoutBox> box = weak.lock();
        const std::optional<QRectF> rect = box ? box->viewportRect() : std::nullopt;
        return rect ? std::optional<QPointF>(rect->topRight()) : std::nullopt;
    };
    m_handle = std::make_unique<MkTableHandle>(std::move(request), m_viewHostProvider);
}

// Returns the render state's key box, with its contents replaced. The order of steps matters: the
// inputs are filled before callbacks use them, overlays that are no longer used release their
// cells before the table takes its rows, and the table takes its rows before stowed cells drop
// their boxes.
std::shared_ptr<MkRenderBox> MkTableNodeView::build(const MkNodeBuildContext &context)
{
    const QList<std::shared_ptr<MkTableRowNodeView>> rows = rowViews();
    auto inputs = std::make_shared<MkTableWidthInputs>();
    for (const std::shared_ptr<MkTableRowNodeView> &row : rows) {
        QList<std::shared_ptr<MkTableCellNodeView>> cells;
        for (const MkNodeView::Ptr &child : row->childViews()) {
            if (auto cell = std::dynamic_pointer_cast<MkTableCellNodeView>(child))
                cells.append(std::move(cell));
        }
        QList<bool> empty;
        for (const std::shared_ptr<MkTableCellNodeView> &cell : cells)
            empty.append(!cell->hasVisibleContent());
        inputs->empty.append(std::move(empty));
        inputs->columnCount = std::max(inputs->columnCount, int(cells.size()));
        inputs->cellCounts.append(int(cells.size()));
        inputs->cells.append(std::move(cells));
        inputs->rowIds.append(row->nodeId());
    }
    // Gives each row an empty list, which the measurer reads as not stowed.
    inputs->stowedWidths.resize(rows.size());
    const std::shared_ptr<MkNodeBox> &key = renderState().key();
    // Rows without a single cell end up here too. A layout box from an earlier build is kept in
    // the member but is no longer a child of the key box.
    if (rows.isEmpty() || inputs->columnCount == 0) {
        // Nothing to show takes no room, not even the padding.
        updateHandle(false);
        key->setArrangement(MkNodeBox::Arrangement::leaf);
        key->setPadding({});
        key->setLeafSize(0, 0);
        key->setChildren({});
        return key;
    }
    updateCountedRows(rows, inputs->empty);
    for (const std::shared_ptr<MkTableRowNodeView> &row : rows)
        inputs->countedRows.append(m_countedRowIds.contains(row->nodeId()));
    inputs->context = context;

    // Made once and reused, so that the state held by these boxes carries over from build to
    // build.
    if (!m_layoutBox)
        m_layoutBox = std::make_shared<MkTableLayoutBox>(
            std::make_shared<MkHorizontalTableScrollView>(), std::make_shared<MkTableReorderSurface>(),
            std::make_shared<MkTableBox>());
    const MkTableCellContentVisibilityScope *scope = MkTableCellContentVisibilityScope::maybeOf(context);
    watchRevision(scope);

    QSet<QString> usedOverlays;
    QList<MkTableBox::Row> tableRows;
    QList<const MkTableCellNodeView *> stowedCells;
    QSet<QString> stowedIds;
    for (qsizetype rowIndex = 0; rowIndex < rows.size(); ++rowIndex) {
        MkTableBox::Row tableRow;
        tableRow.rowId = rows.at(rowIndex)->nodeId();
        const QList<std::shared_ptr<MkTableCellNodeView>> &cells = inputs->cells.at(rowIndex);
        auto stowed = m_stowedRows.find(tableRow.rowId);
        // Concealing needs real cells, so a scope brings stowed rows back. Otherwise the record
        // serves only while its cells' text and style still match.
        if (stowed != m_stowedRows.end() && (scope || !stowedRowHolds(*stowed, cells, context))) {
            m_stowedRows.erase(stowed);
            stowed = m_stowedRows.end();
        }
        if (stowed != m_stowedRows.end()) {
            tableRow.stowedHeight = stowed->height;
            tableRow.stowedAtWidths = stowed->atWidths;
            inputs->stowedWidths[rowIndex] = stowed->widths;
            // Only noted here: the table still holds these cells' boxes from the last build until
            // setRows() replaces its rows.
            for (const std::shared_ptr<MkTableCellNodeView> &cell : cells)
                stowedCells.append(cell.get());
            stowedIds.insert(tableRow.rowId);
            tableRows.append(std::move(tableRow));
            continue;
        }
        for (qsizetype column = 0; column < cells.size(); ++column) {
            std::shared_ptr<MkRenderBox> box = buildTableCell(*cells.at(column), int(column), scope,
                                                              int(rowIndex), context, usedOverlays);
            // Worked out before box is moved from, which leaves it null.
            const bool covered = box.get() != nullptr
                && dynamic_cast<MkConcealedTableCellOverlay *>(box.get()) != nullptr;
            tableRow.cells.append({std::move(box), covered});
        }
        tableRows.append(std::move(tableRow));
    }
    // Without a scope no overlay is in use and all of them go. This comes before setRows(),
    // because a cell that has just turned from wrapped to bare is still the child of its old
    // overlay.
    for (auto overlay = m_overlays.begin(); overlay != m_overlays.end();) {
        if (usedOverlays.contains(overlay.key())) {
            ++overlay;
        } else {
            (*overlay)->setChild(nullptr);
            overlay = m_overlays.erase(overlay);
        }
    }

    // Rows that went away take their stowed measurements with them.
    m_stowedRows.removeIf([&stowedIds](const auto &entry) { return !stowedIds.contains(entry.key()); });

    MkTableBox &table = m_layoutBox->table();
    table.setRows(tableRows);
    // Once the table no longer holds them, the stowed rows' cells let their boxes go.
    for (const MkTableCellNodeView *cell : std::as_const(stowedCells)) {
        // A cell without a box has nothing to release, which spares the walk through its subtree
        // on later builds.
        if (cell->builtBox())
            releaseCellBoxes(*cell);
    }
    // Lets the table fill in a stowed row without a full build. It passes no scope, since a build
    // under a scope leaves no row stowed, and so the local overlay set stays empty. The lambda
    // holds a raw pointer to this view, which is why dispose() clears it.
    table.setRowBuilder([this, inputs](qsizetype row) {
        QList<MkTableBox::Cell> cells;
        if (row < 0 || row >= inputs->cells.size())
            return cells;
        m_stowedRows.remove(inputs->rowIds.at(row));
        // Cleared together with the record, so that the next width computation asks the real cells
        // again.
        inputs->stowedWidths[row].clear();
        QSet<QString> overlays;
        const QList<std::shared_ptr<MkTableCellNodeView>> &views = inputs->cells.at(row);
        for (qsizetype column = 0; column < views.size(); ++column)
            cells.append({buildTableCell(*views.at(column), int(column), nullptr, int(row),
                                         inputs->context, overlays),
                          false});
        return cells;
    });
    const MkTableBorderStyleScope *border = MkTableBorderStyleScope::maybeOf(context);
    table.setBorderSide(border ? border->borderSide : MkTableBorderSide{context.colors.blockBorder});
    table.setStripeColor(context.colors.tableStripeBackground);

    const MkDocumentRootNodeView *root = rootView();
    const bool editable = root && root->viewModel() && root->rootViewModel().editable();
    MkTableReorderSurface &surface = m_layoutBox->surface();
    surface.setEnabled(editable);
    surface.setTableNodeId(nodeId());
    surface.setExecuteCommand(execute());
    const std::weak_ptr<EditorPointerHandler> handler = pointerHandler();
    // Stays an empty function when there is no pointer handler. Otherwise it holds the handler
    // weakly, so the boxes do not keep it alive.
    MkTableReorderSurface::ConsumePointer consume;
    if (pointerHandler())
        consume = [handler](int id) {
            if (const std::shared_ptr<EditorPointerHandler> live = handler.lock())
                live->consumePointer(id);
        };
    surface.setConsumePointer(consume);
    surface.setColors(context.colorScheme.primary, context.colorScheme.surface);
    MkHorizontalTableScrollView &scrollView = m_layoutBox->scrollView();
    scrollView.setConsumePointer(consume);
    MkArgb thumb = context.colorScheme.onSurface;
    // Replaces the alpha byte and keeps the colour: 0xFF1A2B3C becomes 0x661A2B3C, and 0x66 is 102
    // of 255, or 40 percent opaque.
    thumb = (thumb & 0x00FFFFFFu) | 0x66000000u;
    scrollView.setThumbColor(thumb);

    // Called on each layout, so a new available width needs no new build. It captures the shared
    // inputs rather than the view, and thus sees the stowed widths that the row builder clears.
    m_layoutBox->setColumnWidths([inputs](double available) {
        const MkTableViewCellMeasurer measurer(inputs->cells, inputs->empty, inputs->stowedWidths,
                                               inputs->context);
        return MkTableColumnWidths::compute(measurer, inputs->cellCounts, inputs->countedRows,
                                            inputs->columnCount, available);
    });

    updateHandle(editable && isActive());
    // The handle comes and goes between builds, so it is looked up on each call.
    m_layoutBox->setOnMoved([this] {
        if (m_handle)
            m_handle->tableMoved();
    });

    key->setArrangement(MkNodeBox::Arrangement::column);
    key->setPadding({0, kVerticalPadding, 0, kVerticalPadding});
    // Takes back the zero size that a build of an empty table may have left on the same box.
    key->setLeafSize(std::nullopt, std::nullopt);
    key->setChildren({m_layoutBox});
    return key;
}

void MkTableNodeView::releaseBuiltBoxes()
{
    MkNodeView::releaseBuiltBoxes();
    // The layout box stays for its horizontal scroll offset; the cells' boxes go, and the next
    // build makes every row.
    m_stowedRows.clear();
    // The row builder goes along with the rows; otherwise it could make cells from the old inputs
    // before the next build.
    if (m_layoutBox) {
        m_layoutBox->table().setRows({});
        m_layoutBox->table().setRowBuilder({});
    }
    // Each overlay lets its child go first, since something else may still hold the overlay after
    // the hash drops it.
    for (const std::shared_ptr<MkConcealedTableCellOverlay> &overlay : std::as_const(m_overlays))
        overlay->setChild(nullptr);
    m_overlays.clear();
}

QSet<QString> MkTableNodeView::stowedRowIds() const
{
    QSet<QString> ids;
    for (auto each = m_stowedRows.cbegin(); each != m_stowedRows.cend(); ++each)
        ids.insert(each.key());
    return ids;
}

// Tells whether a record can still stand in for its row. The texts are compared only when the tree
// revision has moved: a record checked at revision 7 skips the comparison at 7, compares at 8, and
// is then stamped 8 if everything matched. The style is compared each time, because it can change
// without any edit.
bool MkTableNodeView::stowedRowHolds(StowedRow &stowed,
                                     const QList<std::shared_ptr<MkTableCellNodeView>> &cells,
                                     const MkNodeBuildContext &context)
{
    // The style check below reads the first cell, so a row without cells must stop here.
    if (cells.size() != stowed.markdown.size() || cells.isEmpty())
        return false;
    if (stowed.checkedAtRevision != MkNode::treeRevision()) {
        for (qsizetype index = 0; index < cells.size(); ++index) {
            if (cells.at(index)->node().markdownText() != stowed.markdown.at(index))
                return false;
        }
        stowed.checkedAtRevision = MkNode::treeRevision();
    }
    // A header row moved down, or a theme or zoom change, measures again.
    return *stowed.style == cells.first()->cellStyle(context);
}

void MkTableNodeView::releaseCellBoxes(const MkTableCellNodeView &cell)
{
    const MkDocumentRootNodeView *root = rootView();
    if (!root)
        return;
    // Goes through the nodes and asks the root for their views; nodes without a registered view
    // are skipped.
    static_cast<const MkNode &>(cell.node()).forEachInSubtree([root](const MkNode &each) {
        if (const MkNodeView::Ptr view = root->maybeGetRegisteredNodeView(each))
            view->releaseBuiltBoxes();
    });
}

// Only writes records and returns true when it added one. The boxes stay until the next build
// passes the table these rows without cells.
bool MkTableNodeView::stowPartsAwayFromWindow()
{
    // Concealable cells and the table menu's anchor read every row.
    if (!m_layoutBox || m_handle || !m_overlays.isEmpty() || m_watchedRevision)
        return false;
    const MkTableBox &table = m_layoutBox->table();
    const std::optional<QRectF> &window = table.paintedWindow();
    const QList<MkTableBox::Row> &boxRows = table.rows();
    const QList<QRectF> &rects = table.rowRects();
    const QList<std::shared_ptr<MkTableRowNodeView>> rows = rowViews();
    // The rectangles, the table's rows and the current row views are matched by index, so a
    // pending layout or a difference in count means waiting.
    if (!window || table.needsLayout() || rects.size() != boxRows.size()
        || rows.size() != boxRows.size())
        return false;
    // Rows that touch this wider band stay: with a window from 1000 to 1600 and a reach of R, that
    // is 1000 - R to 1600 + R.
    const double top = window->top() - MkTableBox::kLaidOutReach;
    const double bottom = window->bottom() + MkTableBox::kLaidOutReach;
    bool stowedAny = false;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const MkTableBox::Row &boxRow = boxRows.at(index);
        const QRectF &rect = rects.at(index);
        // An id that differs means the rows have changed since the last build, and the rectangle
        // belongs to another row.
        if (boxRow.stowedHeight || boxRow.rowId != rows.at(index)->nodeId()
            || (rect.bottom() >= top && rect.top() <= bottom))
            continue;
        StowedRow stowed;
        stowed.height = rect.height();
        stowed.atWidths = table.columnWidths();
        bool measured = true;
        const QList<MkNodeView::Ptr> children = rows.at(index)->childViews();
        for (const MkNodeView::Ptr &child : children) {
            const auto *cell = dynamic_cast<const MkTableCellNodeView *>(child.get());
            if (!cell) {
                measured = false;
                break;
            }
            // Images and formulas are measured with their placeholders; such a row stays.
            const bool atoms = !cell->inlineAtomViews(cell->node().children()).isEmpty();
            const bool empty = !cell->hasVisibleContent();
            // An empty cell counts as zero widths without having been measured. One with content
            // needs an earlier measurement, or the whole row stays.
            const std::optional<MkTableCellMeasurer::ContentWidths> widths =
                empty ? std::optional(MkTableCellMeasurer::ContentWidths{}) : cell->measuredWidths();
            if (atoms || !widths || (!empty && !cell->measuredStyle())) {
                measured = false;
                break;
            }
            // The first style found stands for the whole row, as the cells of a row share one
            // style.
            if (!stowed.style)
                stowed.style = cell->measuredStyle();
            stowed.markdown.append(cell->node().markdownText());
            stowed.widths.append(*widths);
        }
        // A row of empty cells may have no measured style at all. It is not stowed, as
        // stowedRowHolds() dereferences the style.
        if (!measured || !stowed.style || children.size() != boxRow.cells.size())
            continue;
        stowed.checkedAtRevision = MkNode::treeRevision();
        m_stowedRows.insert(boxRow.rowId, std::move(stowed));
        stowedAny = true;
    }
    return stowedAny;
}

// Forgets the records of rows near the window and returns true if any were removed, so that a
// following build makes their cells.
bool MkTableNodeView::unstowPartsNear(std::optional<std::pair<double, double>> window)
{
    if (m_stowedRows.isEmpty())
        return false;
    const MkTableBox *table = m_layoutBox ? &m_layoutBox->table() : nullptr;
    // Without a window or matching rectangles there is no telling which rows are near, so all of
    // them come back.
    if (!window || !table || table->rowRects().size() != table->rows().size()) {
        m_stowedRows.clear();
        return true;
    }
    // The window is in the block's coordinates; the rows lie below the padding.
    double offset = kVerticalPadding;
    // When both boxes are attached, the real distance between them replaces the padding as the
    // offset.
    if (const std::shared_ptr<MkNodeBox> &key = renderState().madeKey();
        key && key->attached() && table->attached())
        offset = table->localToViewport({}).y() - key->localToViewport({}).y();
    // A quarter of a window ahead: a frame of a fast fling builds a few rows, not a table's half.
    const double reach = std::max(0.0, window->second - window->first) / 4;
    // With a window from 0 to 800 and an offset of 8, the reach is 200 and rows touching -208 to
    // 992 in table coordinates come back.
    const double top = window->first - offset - reach;
    const double bottom = window->second - offset + reach;
    bool changed = false;
    const QList<QRectF> &rects = table->rowRects();
    for (qsizetype index = 0; index < rects.size(); ++index) {
        const MkTableBox::Row &row = table->rows().at(index);
        // remove() stands before the "or", because the other way round the first success would
        // short-circuit the removal of later rows.
        if (row.stowedHeight && rects.at(index).bottom() >= top && rects.at(index).top() <= bottom)
            changed = m_stowedRows.remove(row.rowId) || changed;
    }
    return changed;
}
