/*
 * Reads table settings for a cell's surroundings straight from the build context. The two maybeOf
 * lookups hand out borrowed pointers, null when the context holds no such scope, so callers must
 * check them; isVisibleOf returns a plain flag.
 */
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_paint_visibility.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_visibility_scope.h"

const MkTableCellContentVisibilityScope *
MkTableCellContentVisibilityScope::maybeOf(const MkNodeBuildContext &context)
{
    return context.tableCellContentVisibility.get();
}

const MkTableBorderStyleScope *MkTableBorderStyleScope::maybeOf(const MkNodeBuildContext &context)
{
    return context.tableBorderStyle.get();
}

bool MkTableCellContentPaintVisibility::isVisibleOf(const MkNodeBuildContext &context)
{
    return context.tableCellContentPaintVisible;
}
