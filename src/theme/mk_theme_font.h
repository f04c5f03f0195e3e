#pragma once

#include "theme/mk_text_style.h"

#include <QFont>

// A QFont for a text style: the style's family (or the base font's) followed by its fallback
// list, its size in pixels, weight, slant and letter spacing. Attributes the style leaves unset
// come from the base font. Line height, colours and decorations have no QFont counterpart:
// layouts read MkTextStyle::lineHeightPixels() and the style's other fields.
QFont mkFontFromTextStyle(const MkTextStyle &style, const QFont &base);
