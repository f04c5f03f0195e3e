#pragma once

#include "theme/mk_edge_insets.h"

#include <QString>
#include <QStringList>

#include <optional>

// Sizes (logical pixels), line heights (multiples of the font size) and paddings of rendered
// note text. The lazy viewport estimates block heights from these values, so they are plain
// data without widgets.
struct AppMarkdownTypography {
    double bodyFontSize = 18.0;
    double bodyLineHeight = 1.5;
    MkEdgeInsets paragraphPadding{0, 0, 0, 12};
    MkEdgeInsets listPadding{0, 0, 0, 16};
    MkEdgeInsets listItemPadding{0, 0, 0, 0};
    double headingLineHeight = 1.25;
    MkEdgeInsets headingPadding{0, 0, 0, 16};
    double heading1FontSize = 32.0;
    double heading2FontSize = 26.0;
    double heading3FontSize = 22.0;
    double heading4FontSize = 20.0; // levels 4, 5 and 6
    double inlineCodeFontSize = 17.0;
    double codeBlockFontSize = 15.0;
    double codeBlockLineHeight = 1.45;
    MkEdgeInsets codeBlockPadding = MkEdgeInsets::all(16);
    MkEdgeInsets codeBlockMargin{0, 0, 0, 16};

    // Levels outside 1..6 are clamped into it.
    double headingSizeForLevel(int level) const;

    // Font sizes and paddings multiplied by the factor; line heights unchanged.
    AppMarkdownTypography scale(double factor) const;

    // The receiver itself when there is nothing to interpolate towards.
    AppMarkdownTypography lerp(const std::optional<AppMarkdownTypography> &other, double t) const;

    bool operator==(const AppMarkdownTypography &) const = default;
};

// Inline code spans use this family with the fallback list below.
inline const QString kMkInlineCodeFontFamily = QStringLiteral("Consolas");
inline const QStringList kMkInlineCodeFontFamilyFallback{QStringLiteral("Menlo"),
    QStringLiteral("Monaco"), QStringLiteral("SF Mono"), QStringLiteral("Courier New"),
    QStringLiteral("monospace")};
inline constexpr double kMkCodeBlockCornerRadius = 4.0;
