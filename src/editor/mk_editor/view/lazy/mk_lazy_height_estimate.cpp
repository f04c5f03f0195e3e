/*
 * Estimates how tall a top-level block will be without laying it out, from its text, an optional
 * layout width and the typography. A block that still offers raw markdown is measured on that
 * source; otherwise its parsed nodes are used. For text, both routes turn characters into
 * approximate widths, divide them into visual lines and multiply by the line height, then add
 * padding; inline images can raise a paragraph. Without a usable width, text counts fall back to
 * line feeds plus one. Heading counts for a table of contents can be cached across calls by the
 * caller.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_height_estimate.h"

#include "editor/mk_editor/document/content/mk_paragraph_content.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Added to the body line height for each counted table line.
constexpr double kTableLineExtra = 11;
constexpr double kListIndentation = 42;
constexpr double kHorizontalRuleHeight = 18;
constexpr double kUnknownImageHeight = 48;
// The share of a line's capacity taken away when all its measure is non-blank ASCII: 40 units
// become 37.2.
constexpr double kAsciiNarrowing = 0.07;
// Caps line counts so that sums and conversions from floating point stay within range.
constexpr qsizetype kMaximumLineCount = 1048576;

double vertical(const MkEdgeInsets &insets)
{
    return insets.top + insets.bottom;
}

double horizontal(const MkEdgeInsets &insets)
{
    return insets.left + insets.right;
}

double bodyLine(const AppMarkdownTypography &typography)
{
    // The line height is a factor of the font size, not a length: 16 and 1.5 give 24.
    return typography.bodyFontSize * typography.bodyLineHeight;
}

qsizetype clampLineCount(qsizetype count)
{
    return std::clamp<qsizetype>(count, 1, kMaximumLineCount);
}

bool isUsable(std::optional<double> value)
{
    // Rejects a missing, infinite, NaN, zero or negative value, so callers may divide by what
    // passes.
    return value && std::isfinite(*value) && *value > 0;
}

std::optional<double> narrowedWidth(std::optional<double> width, double by)
{
    // The result can be negative, as with width 30 less 42. It is not clamped here; isUsable turns
    // it down later and the count falls back to line feeds.
    return width ? std::optional<double>(*width - by) : std::nullopt;
}

// What one pass over a raw text learns: its line feeds and whether a "!" (a possible image)
// occurs. Vectorised: without the reader's outline, a geometry is this scan over every block.
struct RawTextScan
{
    qsizetype lineFeeds = 0;
    // False is certain, while true only means that the character occurs somewhere, perhaps in
    // plain text.
    bool mayHoldImage = false;
    // Not looked for: only the reader's outline tells that no image gives a height.
    bool mayHoldImageHeight = true;
};

RawTextScan scanRawText(QStringView text)
{
    RawTextScan scan;
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype index = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i exclamation = _mm_set1_epi16(u'!');
    __m128i seenExclamation = _mm_setzero_si128();
    while (index + 8 <= size) {
        // Eight 16-bit lane counters; a match compares as -1, so subtracting counts it. They are
        // summed before any lane could overflow.
        __m128i counts = _mm_setzero_si128();
        // At most 0x7FFF rounds of eight code units run before the lanes are summed, so a lane
        // reaches 32767 at most.
        const qsizetype blockEnd = std::min(size, index + 8 * 0x7FFF);
        for (; index + 8 <= blockEnd; index += 8) {
            // An unaligned load, as a view may start at any code unit.
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + index));
            counts = _mm_sub_epi16(counts, _mm_cmpeq_epi16(chunk, lineFeed));
            seenExclamation = _mm_or_si128(seenExclamation, _mm_cmpeq_epi16(chunk, exclamation));
        }
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counts);
        for (const quint16 lane : lanes) {
            scan.lineFeeds += lane;
        }
    }
    scan.mayHoldImage = _mm_movemask_epi8(seenExclamation) != 0;
#endif
    // Takes the up to seven code units left by the vector loop, or the whole text without SSE2.
    // The flag is combined with OR so that an earlier find is kept.
    for (; index < size; ++index) {
        scan.lineFeeds += data[index] == u'\n';
        scan.mayHoldImage |= data[index] == u'!';
    }
    return scan;
}

qsizetype markdownLineCount(QStringView text)
{
    // Text without a line feed, even empty text, is one line, and a final line feed opens another:
    // "a\nb\n" gives 3.
    return scanRawText(text).lineFeeds + 1;
}

bool isWideRune(char32_t codePoint)
{
    // The first range below has no lower bound of its own and relies on this return; without it
    // Latin letters would count as wide.
    if (codePoint < 0x1100) {
        return false;
    }
    return (codePoint <= 0x115F) || codePoint == 0x2329 || codePoint == 0x232A
        || (codePoint >= 0x2E80 && codePoint <= 0xA4CF && codePoint != 0x303F)
        || (codePoint >= 0xAC00 && codePoint <= 0xD7A3)
        || (codePoint >= 0xF900 && codePoint <= 0xFAFF)
        || (codePoint >= 0xFE10 && codePoint <= 0xFE19)
        || (codePoint >= 0xFE30 && codePoint <= 0xFE6F)
        || (codePoint >= 0xFF00 && codePoint <= 0xFF60)
        || (codePoint >= 0xFFE0 && codePoint <= 0xFFE6)
        || (codePoint >= 0x1F000 && codePoint <= 0x1FAFF)
        || (codePoint >= 0x20000 && codePoint <= 0x3FFFD);
}

bool isCombiningMark(char32_t codePoint)
{
    return (codePoint >= 0x0300 && codePoint <= 0x036F)
        || (codePoint >= 0x1AB0 && codePoint <= 0x1AFF)
        || (codePoint >= 0x1DC0 && codePoint <= 0x1DFF);
}

// Proportional units of the ASCII range, looked up once per code unit in the hot loop.
constexpr std::array<double, 128> asciiUnitTable()
{
    std::array<double, 128> table{};
    for (int codePoint = 0; codePoint < 128; ++codePoint) {
        // Punctuation and control characters keep this value. The tests run from the special
        // letters to the general ranges, so M, W, m, w, i, j and l must stay ahead of the A to Z
        // and a to z tests.
        double units = 0.35;
        if (codePoint == ' ') {
            units = 0.28;
        } else if (codePoint == '\t') {
            // Four times the space.
            units = 1.12;
        } else if (codePoint >= '0' && codePoint <= '9') {
            units = 0.56;
        } else if (codePoint == 'M' || codePoint == 'W') {
            units = 0.82;
        } else if (codePoint >= 'A' && codePoint <= 'Z') {
            units = 0.62;
        } else if (codePoint == 'm' || codePoint == 'w') {
            units = 0.78;
        } else if (codePoint == 'i' || codePoint == 'j' || codePoint == 'l') {
            units = 0.28;
        } else if (codePoint >= 'a' && codePoint <= 'z') {
            units = 0.52;
        }
        table[static_cast<std::size_t>(codePoint)] = units;
    }
    return table;
}

constexpr std::array<double, 128> kAsciiUnits = asciiUnitTable();

double proportionalCharacterUnits(char32_t codePoint, bool monospace)
{
    // Comes first, so wide characters and combining marks also take 0.6 in monospace text.
    if (monospace) {
        return 0.6;
    }
    if (codePoint < 128) {
        return kAsciiUnits[codePoint];
    }
    // A mark is drawn over the character before it and adds no width: "e" followed by U+0301
    // measures 0.52.
    if (isCombiningMark(codePoint)) {
        return 0;
    }
    return isWideRune(codePoint) ? 1.0 : 0.62;
}

// The same units in hundredths, which every unit is a whole number of: summed as integers the
// hot loop carries no floating-point dependency from one character to the next, and the sums are
// exact. A carriage return counts nothing; the second table leaves out white space, which does
// not narrow a line.
struct HundredthUnitTables
{
    std::array<quint16, 128> units{};
    std::array<quint16, 128> nonWhiteSpaceUnits{};
};

constexpr quint16 toHundredths(double units)
{
    // The cast truncates, so the added half keeps a product that falls just under a whole number
    // from losing one.
    return static_cast<quint16>(units * 100 + 0.5);
}

constexpr HundredthUnitTables hundredthUnitTables(bool monospace)
{
    HundredthUnitTables tables;
    for (int codePoint = 0; codePoint < 128; ++codePoint) {
        const auto index = static_cast<std::size_t>(codePoint);
        // Both entries stay zero, so lines ending in a carriage return and a line feed measure the
        // same as lines ending in a line feed alone.
        if (codePoint == '\r') {
            continue;
        }
        const quint16 units = toHundredths(monospace ? 0.6 : kAsciiUnits[index]);
        tables.units[index] = units;
        tables.nonWhiteSpaceUnits[index] = codePoint == ' ' || codePoint == '\t' ? 0 : units;
    }
    return tables;
}

constexpr HundredthUnitTables kProportionalHundredths = hundredthUnitTables(false);
constexpr HundredthUnitTables kMonospaceHundredths = hundredthUnitTables(true);

// Without a width a text takes its line feeds plus one lines; the reader's outline of a lazy
// source has counted them already.
qsizetype markdownLineCount(QStringView text, const std::optional<MkLazyMarkdownOutline> &outline)
{
    return outline ? outline->lineFeeds + 1 : markdownLineCount(text);
}

// `scale` stretches each line's measure, for a text that stands for a longer one.
qsizetype estimatedVisualLineCount(QStringView text, std::optional<double> width, double fontSize,
                                   bool monospace = false,
                                   const std::optional<MkLazyMarkdownOutline> &outline = {},
                                   double scale = 1)
{
    if (!isUsable(width) || !std::isfinite(fontSize) || fontSize <= 0) {
        return markdownLineCount(text, outline);
    }
    // Units are fractions of the font size: width 640 at size 16 holds 40. The lower bound of 1
    // keeps a very narrow width from giving huge counts for each character.
    const double unitsPerLine =
        std::clamp(*width / fontSize, 1.0, static_cast<double>(kMaximumLineCount));
    const HundredthUnitTables &tables = monospace ? kMonospaceHundredths : kProportionalHundredths;
    qsizetype total = 0;
    quint64 units = 0;
    quint64 asciiUnits = 0;
    // Turns the units gathered since the last line feed into visual lines. At 40 units a line, 100
    // letters "e" sum to 5200 hundredths, or 52 units; all of it is ASCII, so a line holds 37.2
    // and the text takes 2 lines. A blank source line still takes one.
    const auto finishLine = [&] {
        if (units > 0) {
            const double lineUnits = static_cast<double>(units) / 100 * scale;
            const double ratio =
                std::clamp(static_cast<double>(asciiUnits) / static_cast<double>(units), 0.0, 1.0);
            const double lines =
                std::ceil(lineUnits / (unitsPerLine * (1 - kAsciiNarrowing * ratio)));
            // Clamped before the conversion, because casting a double too large for the integer
            // type is undefined.
            total += static_cast<qsizetype>(
                std::clamp(lines, 1.0, static_cast<double>(kMaximumLineCount)));
        } else {
            total += 1;
        }
        // Capped after each source line, so the running total cannot overflow on a very long text.
        total = std::min(total, kMaximumLineCount);
        units = 0;
        asciiUnits = 0;
    };
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype index = 0; index < size; ++index) {
        const char16_t unit = data[index];
        if (unit < 128) {
            if (unit == u'\n') {
                finishLine();
                continue;
            }
            // Spaces add to the measure but not to the ASCII share, so they weaken the narrowing
            // of a line.
            units += tables.units[unit];
            asciiUnits += tables.nonWhiteSpaceUnits[unit];
            continue;
        }
        char32_t codePoint = unit;
        // A valid pair is measured as one character and its second half skipped. A lone surrogate
        // is measured by its own value, which gives 0.62 in proportional text.
        if (QChar::isHighSurrogate(unit) && index + 1 < size
            && QChar::isLowSurrogate(data[index + 1])) {
            codePoint = QChar::surrogateToUcs4(unit, data[index + 1]);
            ++index;
        }
        // Leaves asciiUnits alone, so a line purely of wide characters has ratio 0 and uses the
        // full capacity.
        units += toHundredths(proportionalCharacterUnits(codePoint, monospace));
    }
    // The last line has no line feed to close it; for empty text this gives the single line.
    finishLine();
    return clampLineCount(total);
}

// An image's height at the layout width: wider images are scaled down to it.
double scaledImageHeight(std::optional<double> imageWidth, std::optional<double> imageHeight,
                         std::optional<double> layoutWidth)
{
    double height = imageHeight.value_or(kUnknownImageHeight);
    // A 1200 by 600 image in a layout 800 wide becomes 400 high. An image without a known width
    // keeps its height.
    if (isUsable(imageWidth) && isUsable(layoutWidth) && *imageWidth > *layoutWidth) {
        height *= *layoutWidth / *imageWidth;
    }
    return height;
}

// The tallest inline image, or (for an unparsed paragraph) less when that cannot change the
// paragraph's height, which is the taller of its text and this.
double estimatedParagraphInlineImageHeight(const MkNode &paragraph, QStringView text,
                                           const RawTextScan &scan,
                                           std::optional<double> layoutWidth, double textHeight)
{
    // Image nodes among the children are measured first; the source is searched only if they give
    // no height.
    double largest = 0;
    for (const MkNode::Ptr &child : paragraph.children()) {
        const MkNodeKind kind = child->nodeKind();
        if (kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia) {
            const auto &image = static_cast<const MkInlineImageNode &>(*child);
            largest = std::max(largest,
                               scaledImageHeight(image.width(), image.height(), layoutWidth));
        }
    }
    const MkLazyMarkdownBlock *lazy = paragraph.lazyMarkdownBlock();
    // A paragraph that is not lazy or is already parsed has nothing more to offer, and a source
    // without "!" cannot hold an image.
    if (largest > 0 || !lazy || lazy->isMarkdownParsed() || !scan.mayHoldImage) {
        return largest;
    }
    // Without a height an image is at most the unknown image height (the layout width only
    // scales down), and exactly that without a width: once the paragraph is that tall, images
    // without a height change nothing, and when the source names no height at all no later
    // image does.
    const auto settled = [&] {
        return !scan.mayHoldImageHeight && std::max(largest, textHeight) >= kUnknownImageHeight;
    };
    if (settled()) {
        return largest;
    }
    MkMarkdownInlineCodec::forEachInlineImageExtent(
        text, [&](const MkInlineImageExtent &image) {
            const QStringView source =
                text.mid(image.sourceStart, image.sourceEnd - image.sourceStart);
            // A cheap test that spares parsing the image's attributes when its height could not
            // matter.
            if (!source.contains(u"height=")) {
                if (std::max(largest, textHeight) >= kUnknownImageHeight) {
                    return true;
                }
                // Nothing scales the image without a usable width, so its height is the default.
                // Assigning it cannot lower the maximum, because the test above has already
                // returned for 48 or more. With a width the image may be scaled down, so its size
                // is parsed below.
                if (!isUsable(layoutWidth)) {
                    largest = kUnknownImageHeight;
                    return !settled();
                }
            }
            const MkInlineImageSize size = MkMarkdownInlineCodec::inlineImageSourceSize(source);
            largest = std::max(largest, scaledImageHeight(size.width, size.height, layoutWidth));
            // False ends the search as soon as no later image could change the result.
            return !settled();
        });
    return largest;
}

std::optional<int> displayedHeadingLevel(const MkParagraphNode &paragraph)
{
    return paragraph.paragraphContent().displayedHeadingLevel(paragraph);
}

double estimatedParagraphHeight(const MkParagraphNode &paragraph, QStringView text,
                                std::optional<double> width,
                                const AppMarkdownTypography &typography,
                                const std::optional<MkLazyMarkdownOutline> &outline = {})
{
    // A heading level switches font size, line height and padding together; a paragraph without
    // one uses the body values.
    const std::optional<int> level = displayedHeadingLevel(paragraph);
    const double fontSize = level ? typography.headingSizeForLevel(*level) : typography.bodyFontSize;
    const double lineHeight = level ? typography.headingLineHeight : typography.bodyLineHeight;
    const MkEdgeInsets &padding = level ? typography.headingPadding : typography.paragraphPadding;
    // The reader's outline already holds these facts, so the text is scanned here only when there
    // is none.
    const RawTextScan scan = outline ? RawTextScan{.lineFeeds = outline->lineFeeds,
                                                   .mayHoldImage = outline->mayHoldImage,
                                                   .mayHoldImageHeight =
                                                       outline->mayHoldImageHeight}
                                     : scanRawText(text);
    const qsizetype lines = isUsable(width)
        ? estimatedVisualLineCount(text, width, fontSize)
        : scan.lineFeeds + 1;
    // Three lines at size 16 with factor 1.5 give 72.
    const double textHeight = static_cast<double>(lines) * fontSize * lineHeight;
    const double imageHeight =
        estimatedParagraphInlineImageHeight(paragraph, text, scan, width, textHeight);
    // The image shares the height with the text instead of adding to it: 72 of text and an image
    // of 200 give 200.
    const double content = std::isnan(imageHeight) ? textHeight : std::max(textHeight, imageHeight);
    return vertical(padding) + content;
}

// The rows of one long line of text at a usable width. A long line is measured on a stretch from
// its start, scaled to its length: a partly read paragraph, estimated at every geometry update,
// then costs the same however long its read part and its unread end are.
constexpr qsizetype kMeasuredCharacters = 8192;

qsizetype estimatedLongLineCount(QStringView line, std::optional<double> width, double fontSize)
{
    // Up to 16384 code units are measured in full. Beyond that the first 8192 stand for all, so
    // the work is bounded.
    if (line.size() <= 2 * kMeasuredCharacters) {
        return estimatedVisualLineCount(line, width, fontSize);
    }
    qsizetype measured = kMeasuredCharacters;
    // The stretch must not end between the halves of a surrogate pair; it is then 8191 long, and
    // the scale below uses that length.
    if (QChar::isHighSurrogate(line[measured - 1].unicode())) {
        --measured;
    }
    // For 81920 letters "e" the scale is 10: the stretch measures 4259.84 units, taken as 42598.4,
    // which at 37.2 a line gives 1146 rows.
    return estimatedVisualLineCount(line.first(measured), width, fontSize, false, {},
                                    double(line.size()) / double(measured));
}

// The source lines of a text, counted like estimatedLongLineCount's rows on a stretch from its
// start when it is long: before the width is known, too, a partly read paragraph's estimate
// costs the same however long its unread end is.
qsizetype estimatedSourceLineCount(QStringView text)
{
    if (text.size() <= 2 * kMeasuredCharacters) {
        return markdownLineCount(text);
    }
    qsizetype measured = kMeasuredCharacters;
    if (QChar::isHighSurrogate(text[measured - 1].unicode())) {
        --measured;
    }
    const qsizetype lineFeeds = scanRawText(text.first(measured)).lineFeeds;
    // Only the line feeds are scaled, and the one line is added afterwards: 100 line feeds in the
    // first 8192 of 81920 code units give 1001.
    return 1 + std::llround(double(lineFeeds) * double(text.size()) / double(measured));
}

// A paragraph whose line is read only in part: its read part as text, then its unread end as
// the source it is shown as.
double estimatedPartlyReadParagraphHeight(const MkParagraphNode &paragraph, QStringView tail,
                                          std::optional<double> width,
                                          const AppMarkdownTypography &typography)
{
    const QString text = paragraph.text();
    const std::optional<int> level = displayedHeadingLevel(paragraph);
    const double fontSize = level ? typography.headingSizeForLevel(*level) : typography.bodyFontSize;
    const double lineHeight = level ? typography.headingLineHeight : typography.bodyLineHeight;
    const MkEdgeInsets &padding = level ? typography.headingPadding : typography.paragraphPadding;
    // The read part and the tail are each rounded up to whole rows, so 1.4 and 1.4 rows count as
    // 4. The clamp comes after the sum, since two parts at the cap would exceed it.
    const qsizetype lines = isUsable(width)
        ? clampLineCount(estimatedLongLineCount(text, width, fontSize)
                         + estimatedLongLineCount(tail, width, fontSize))
        : clampLineCount(estimatedSourceLineCount(text) + estimatedSourceLineCount(tail));
    const double textHeight = static_cast<double>(lines) * fontSize * lineHeight;
    // Read, the paragraph's images are its children.
    const double imageHeight =
        estimatedParagraphInlineImageHeight(paragraph, text, RawTextScan{}, width, textHeight);
    return vertical(padding)
        + (std::isnan(imageHeight) ? textHeight : std::max(textHeight, imageHeight));
}

double codeBlockHeight(qsizetype lines, const AppMarkdownTypography &typography)
{
    // Margin counts as well as padding, so the result is the whole space the block takes up.
    return vertical(typography.codeBlockPadding) + vertical(typography.codeBlockMargin)
        + static_cast<double>(lines) * typography.codeBlockFontSize
        * typography.codeBlockLineHeight;
}

double estimatedLazyMarkdownBlockHeight(const MkNode &block, QStringView markdown,
                                        const std::optional<MkLazyMarkdownOutline> &outline,
                                        std::optional<double> width,
                                        const AppMarkdownTypography &typography)
{
    switch (block.nodeKind()) {
    case MkNodeKind::CodeBlock: {
        // The padding inside the block leaves less room for code, so it is taken off before the
        // lines are broken.
        const qsizetype lines = isUsable(width)
            ? estimatedVisualLineCount(markdown,
                                       narrowedWidth(width,
                                                     horizontal(typography.codeBlockPadding)),
                                       typography.codeBlockFontSize, true)
            : markdownLineCount(markdown, outline);
        // The two fence lines are not code.
        return codeBlockHeight(std::max<qsizetype>(lines - 2, 1), typography);
    }
    case MkNodeKind::Paragraph:
        return estimatedParagraphHeight(static_cast<const MkParagraphNode &>(block), markdown,
                                        width, typography, outline);
    // The width plays no part: each source line counts as one row, with no allowance for wrapped
    // cells.
    case MkNodeKind::Table:
        return vertical(typography.paragraphPadding)
            + static_cast<double>(markdownLineCount(markdown, outline))
            * (bodyLine(typography) + kTableLineExtra);
    case MkNodeKind::List:
        // The whole source is measured in one go, markers included, with the indentation taken off
        // the width for all its lines.
        return vertical(typography.listPadding)
            + static_cast<double>(estimatedVisualLineCount(
                  markdown, narrowedWidth(width, kListIndentation), typography.bodyFontSize,
                  false, outline))
            * bodyLine(typography);
    // Other kinds are measured as if their source were body text.
    default:
        return vertical(typography.paragraphPadding)
            + static_cast<double>(estimatedVisualLineCount(
                  markdown, width, typography.bodyFontSize, false, outline))
            * bodyLine(typography);
    }
}

qsizetype headingCount(const MkNode &node)
{
    qsizetype count = 0;
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack. The
    // visiting order is not document order, which makes no difference to a count.
    std::vector<const MkNode *> stack{&node};
    while (!stack.empty()) {
        const MkNode *current = stack.back();
        stack.pop_back();
        if (current->nodeKind() == MkNodeKind::Paragraph) {
            // A paragraph's children are inline nodes: no heading below it.
            count += displayedHeadingLevel(static_cast<const MkParagraphNode &>(*current)) ? 1 : 0;
            continue;
        }
        for (const MkNode::Ptr &child : current->children()) {
            stack.push_back(child.get());
        }
    }
    return count;
}

double estimatedParsedTopBlockHeight(const MkNode &block, std::optional<double> width,
                                     const AppMarkdownTypography &typography,
                                     MkLazyHeadingCounts *headingCounts)
{
    switch (block.nodeKind()) {
    case MkNodeKind::TableOfContents: {
        // A block outside a document has no root to count in, so one line is assumed.
        qsizetype headings = 1;
        if (const MkDocumentRootNode *root = block.root()) {
            // With the cache the tree is walked again only after a change; with a null pointer it
            // is walked for each call.
            headings = headingCounts ? headingCounts->headingCountOf(*root) : headingCount(*root);
        }
        // One body line for each heading, and still one when the document has none.
        return vertical(typography.paragraphPadding)
            + static_cast<double>(clampLineCount(headings)) * bodyLine(typography);
    }
    case MkNodeKind::HorizontalRule:
        return vertical(typography.paragraphPadding) + kHorizontalRuleHeight;
    case MkNodeKind::CodeBlock: {
        const QString code = static_cast<const MkTextNode &>(block).text();
        // The node's text is taken to be the code itself, so no fence lines are subtracted as on
        // the raw route.
        const qsizetype lines = estimatedVisualLineCount(
            code, narrowedWidth(width, horizontal(typography.codeBlockPadding)),
            typography.codeBlockFontSize, true);
        return codeBlockHeight(lines, typography);
    }
    case MkNodeKind::Paragraph: {
        const auto &paragraph = static_cast<const MkParagraphNode &>(block);
        // A paragraph with an unread end is tested first, because its own text covers only the
        // part read so far.
        if (const MkParagraphPendingTail *tail = paragraph.pendingTail()) {
            return estimatedPartlyReadParagraphHeight(paragraph, tail->source(), width, typography);
        }
        return estimatedParagraphHeight(paragraph, paragraph.text(), width, typography);
    }
    case MkNodeKind::Table:
        // Counts child nodes here, not source lines; a table without children still takes one row.
        return vertical(typography.paragraphPadding)
            + static_cast<double>(clampLineCount(block.childCount()))
            * (bodyLine(typography) + kTableLineExtra);
    case MkNodeKind::List: {
        qsizetype lines = 0;
        for (const MkNode::Ptr &child : block.children()) {
            if (child->nodeKind() == MkNodeKind::ListItem) {
                const QString text = static_cast<const MkTextNode &>(*child).text();
                // Each item is broken into lines on its own, so a short item takes a full line.
                // Children that are not list items add nothing.
                lines += estimatedVisualLineCount(text, narrowedWidth(width, kListIndentation),
                                                  typography.bodyFontSize);
                lines = std::min(lines, kMaximumLineCount);
            }
        }
        // The clamp gives a list without items the height of one line.
        return vertical(typography.listPadding)
            + static_cast<double>(clampLineCount(lines)) * bodyLine(typography);
    }
    // Kinds without a rule of their own get a single body line.
    default:
        return vertical(typography.paragraphPadding) + bodyLine(typography);
    }
}

} // namespace

qsizetype MkLazyHeadingCounts::headingCountOf(const MkNode &documentRoot)
{
    const quint64 revision = MkNode::treeRevision();
    // The root's address alone would not reveal an edit, so the tree revision is part of the key.
    // The count is reused only while both are unchanged.
    if (m_root != &documentRoot || m_treeRevision != revision) {
        m_root = &documentRoot;
        m_treeRevision = revision;
        m_count = headingCount(documentRoot);
    }
    return m_count;
}

double estimateLazyTopBlockHeight(const MkNode &block, std::optional<double> layoutWidth,
                                  const AppMarkdownTypography &typography,
                                  MkLazyHeadingCounts *headingCounts)
{
    if (const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock()) {
        // A lazy block may no longer offer its source; control then falls through to the parsed
        // route below.
        if (const std::optional<QStringView> markdown = lazy->lazyMarkdownView()) {
            // The cached heading counts are not needed here, as the raw route never counts
            // headings.
            return estimatedLazyMarkdownBlockHeight(block, *markdown, lazy->lazyMarkdownOutline(),
                                                    layoutWidth, typography);
        }
    }
    return estimatedParsedTopBlockHeight(block, layoutWidth, typography, headingCounts);
}
