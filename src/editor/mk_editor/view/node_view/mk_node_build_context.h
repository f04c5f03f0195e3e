#pragma once

#include "theme/mk_app_colors.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_color_scheme.h"
#include "theme/mk_text_style.h"

#include <memory>

struct MermaidRenderScope;
struct MkInlineMathMeasurementScope;
struct MkTableBorderStyleScope;
struct MkTableCellContentVisibilityScope;
struct MkThemeData;

// What a node view's build reads of its surroundings: the theme's document typography and
// colours, and the ambient text style (font family, colour) that block styles build on. A quote
// hands its children a context whose ambient colour is its grey.
struct MkNodeBuildContext
{
    AppMarkdownTypography typography;
    AppColors colors = AppColors::light();
    MkColorScheme colorScheme;
    MkTextStyle baseTextStyle;
    // Table scopes that an outer view places around the editor, and the paint visibility the
    // table view sets around one cell's build; none in a plain editor.
    std::shared_ptr<const MkTableCellContentVisibilityScope> tableCellContentVisibility;
    std::shared_ptr<const MkTableBorderStyleScope> tableBorderStyle;
    bool tableCellContentPaintVisible = true;
    // How diagram previews reach the Mermaid engine; the document view sets it.
    std::shared_ptr<const MermaidRenderScope> mermaidRenderScope;
    // Where text views ask for their formulas to be measured; the document view sets it.
    std::shared_ptr<const MkInlineMathMeasurementScope> inlineMathMeasurementScope;

    // The theme's typography and colours with the ambient style on top.
    static MkNodeBuildContext fromTheme(const MkThemeData &theme, MkTextStyle baseTextStyle = {});
};
