#pragma once

#include "theme/mk_app_markdown_typography.h"

#include <QString>

class MkNode;

// How a one-line preview of an unrealised block looks: heading, body (perhaps a quote) or code,
// with the sizes and insets the block's own view would use. Drawing and hit testing share it.
struct LazyPreviewStyle
{
    double fontSize = 0;
    double lineHeight = 0; // a factor of the font size
    double verticalInset = 0;
    double horizontalInset = 0;
    int fontWeight = 400;
    bool monospace = false;
    bool quote = false;

    // The style for a block and the Markdown its preview shows.
    static LazyPreviewStyle fromMarkdown(const MkNode &node, const QString &markdown,
                                         const AppMarkdownTypography &typography = {});

    bool operator==(const LazyPreviewStyle &) const = default;
};
