#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MkConcealedTableCellOverlay;
class MkContentChangeNotifier;
class MkEditorViewHost;
class MkTableCellNodeView;
class MkTableHandle;
class MkTableLayoutBox;
class MkTableNode;
class MkTableRowNodeView;
struct MkTableCellContentVisibilityScope;
struct MkTextStyle;

// The view of a pipe table. Every column gets a fixed width from what its cells hold, so the
// table fills the document column when its content fits and scrolls sideways when even the
// minimums do not; the widths keep their weights while the user types inside the table. It
// draws lines around every cell and stripes every other row, shows the table menu while the
// caret is in the table of an editable note, and lets rows and columns be dragged into place.
// An outer view may conceal single cells (a card's answer table under review) and restyle the
// lines.
class MkTableNodeView : public MkNodeView
{
public:
    static constexpr double kVerticalPadding = 8;

    explicit MkTableNodeView(MkNode::Ptr node);
    ~MkTableNodeView() override;

    MkTableNode &node() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    void releaseBuiltBoxes() override;
    void dispose() override;
    // Rows the last paint's window did not reach; a table with concealable cells or a menu
    // stows none.
    bool stowPartsAwayFromWindow() override;
    bool unstowPartsNear(std::optional<std::pair<double, double>> window) override;
    bool hasStowedParts() const override { return !m_stowedRows.isEmpty(); }

    // Where the window is reached for the table menu and touch claims; none leaves the table
    // without a menu.
    void setViewHostProvider(std::function<MkEditorViewHost *()> provider)
    {
        m_viewHostProvider = std::move(provider);
    }

    // ---- for tests and the table's boxes ----
    // None before the first build of a table with cells.
    MkTableLayoutBox *layoutBox() const { return m_layoutBox.get(); }
    MkTableHandle *handle() const { return m_handle.get(); }
    MkConcealedTableCellOverlay *overlayForCell(const QString &cellId) const;
    // The rows whose content weighs in the column widths, by id.
    const QSet<QString> &countedRowIds() const { return m_countedRowIds; }
    // The stowed rows, by id.
    QSet<QString> stowedRowIds() const;

private:
    // What a stowed row's cells measured, so the column widths and the row's height hold
    // without them while their text and style stay the same.
    struct StowedRow
    {
        double height = 0;
        QList<double> atWidths;
        // The cells' Markdown, checked again only after some node changed.
        QStringList markdown;
        quint64 checkedAtRevision = 0;
        QList<MkTableCellMeasurer::ContentWidths> widths;
        std::shared_ptr<const MkTextStyle> style;
    };

    QList<std::shared_ptr<MkTableRowNodeView>> rowViews() const;
    bool isEditingInside() const;
    void updateCountedRows(const QList<std::shared_ptr<MkTableRowNodeView>> &rows,
                           const QList<QList<bool>> &empty);
    void watchRevision(const MkTableCellContentVisibilityScope *scope);
    std::shared_ptr<MkRenderBox> buildTableCell(MkTableCellNodeView &cellView, int column,
                                                const MkTableCellContentVisibilityScope *scope,
                                                int row, const MkNodeBuildContext &context,
                                                QSet<QString> &usedOverlays);
    void updateHandle(bool show);

    static bool stowedRowHolds(StowedRow &stowed,
                               const QList<std::shared_ptr<MkTableCellNodeView>> &cells,
                               const MkNodeBuildContext &context);
    void releaseCellBoxes(const MkTableCellNodeView &cell);

    QHash<QString, StowedRow> m_stowedRows;
    std::optional<QSet<QString>> m_frozenContentRowIds;
    bool m_contentRowsFrozen = false;
    QSet<QString> m_countedRowIds;

    std::shared_ptr<MkTableLayoutBox> m_layoutBox;
    QHash<QString, std::shared_ptr<MkConcealedTableCellOverlay>> m_overlays;
    std::unique_ptr<MkTableHandle> m_handle;
    std::function<MkEditorViewHost *()> m_viewHostProvider;
    QPointer<MkContentChangeNotifier> m_watchedRevision;
    QMetaObject::Connection m_revisionConnection;
};
