#pragma once

// How a table column's cells are aligned, as the colons of the divider row say: ":---" left,
// "---:" right, ":---:" centre, "---" none.
enum class MkTableColumnAlignment
{
    none,
    left,
    center,
    right,
};
