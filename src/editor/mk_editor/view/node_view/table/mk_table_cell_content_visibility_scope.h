#pragma once

#include "editor/mk_editor/view/mk_content_change_notifier.h"

#include <QPointer>

#include <functional>

class MkTableCellNode;
class MkTableNode;
struct MkNodeBuildContext;

// What an outer view (the review session's answer editor) places around an editor to conceal
// the content of single table cells: whether a cell shows its content, what a tap on a
// concealable cell does, and a notifier that fires whenever the answers may have changed (the
// tables then build again and ask once more).
struct MkTableCellContentVisibilityScope
{
    using CellQuery = std::function<bool(const MkTableNode &table, const MkTableCellNode &cell,
                                         int row, int column)>;
    using CellTap = std::function<void(const MkTableNode &table, const MkTableCellNode &cell,
                                       int row, int column)>;

    CellQuery isCellContentVisible;
    CellTap onCellTap;
    QPointer<MkContentChangeNotifier> revision;

    // The scope the context carries, or none.
    static const MkTableCellContentVisibilityScope *maybeOf(const MkNodeBuildContext &context);
};
