#pragma once

#include "theme/mk_color_scheme.h"

#include <QString>

// Shared by the review page's views.

// The log area of the review page's failures.
inline const QString kReviewPageLogArea = QStringLiteral("review");

// A theme colour, or `fallback` where the theme leaves the role unset.
inline MkArgb mkReviewColorOr(MkArgb colour, MkArgb fallback)
{
    return colour != 0 ? colour : fallback;
}
