#pragma once

class SvgDocument;

// Resolves the font-relative units "em" and "ex" in the geometry attributes, stroke widths and
// font sizes written on the document's elements, in place, so that painting, hit testing and
// animation read plain user units. The font size above the root is 14 and one "ex" is always 7.
// Values from style sheets and style attributes are not touched. Running it again changes
// nothing, since the rewritten attributes are plain numbers.
void applySvgTheme(SvgDocument &document);
