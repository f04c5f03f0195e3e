#pragma once

struct MkNodeBuildContext;

// Whether the content of the cell being built is painted: a concealed cell keeps its size but
// is neither painted nor hit. The table view sets it around each cell's build.
struct MkTableCellContentPaintVisibility
{
    bool visible = true;

    // True unless the table view marked the context's cell as concealed.
    static bool isVisibleOf(const MkNodeBuildContext &context);
};
