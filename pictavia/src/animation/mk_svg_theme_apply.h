#pragma once

class SvgDocument;

// Resolves the font-relative units "em" and "ex" in the geometry attributes, stroke widths and
// font sizes written on the document's elements, in place, so that painting, hit testing and
// animation read plain user units. The font size above the root is 14 and one "ex" is half the font size.
// An element's font size is its computed one: its style attribute, then the style sheet, then
// its attribute, else its parent's. Values from style sheets and style attributes are not
// rewritten. Running it again changes
// nothing, since the rewritten attributes are plain numbers.
void applySvgTheme(SvgDocument &document);
