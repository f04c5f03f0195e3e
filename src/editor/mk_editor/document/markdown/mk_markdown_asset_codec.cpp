#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"

#include "editor/mk_editor/document/model/mk_shared_text_slice.h"
#include "foundation/mk_text.h"

#include <algorithm>
#include <utility>

namespace {

bool isLineEnd(QChar character)
{
    return character == u'\n' || character == u'\r';
}

// The start of the line whose content ends at `contentEnd`: just after the last CR or LF before.
qsizetype lineStartBefore(QStringView text, qsizetype contentEnd)
{
    qsizetype index = contentEnd;
    while (index > 0 && !isLineEnd(text.at(index - 1))) {
        --index;
    }
    return index;
}

// Where the line end before the line starting at `lineStart` begins (a CR LF counts whole), which
// is also where the previous line's content ends. `lineStart` must be above 0.
qsizetype previousContentEnd(QStringView text, qsizetype lineStart)
{
    const qsizetype end = lineStart - 1;
    return text.at(end) == u'\n' && end > 0 && text.at(end - 1) == u'\r' ? end - 1 : end;
}

// The first CR or LF at or after `from`, or `end`.
qsizetype nextLineEnd(QStringView text, qsizetype from, qsizetype end)
{
    const QStringView rest = text.mid(from, end - from);
    const qsizetype feed = rest.indexOf(u'\n');
    const qsizetype carriageReturn = rest.indexOf(u'\r');
    if (feed < 0 && carriageReturn < 0) {
        return end;
    }
    if (feed < 0 || carriageReturn < 0) {
        return from + std::max(feed, carriageReturn);
    }
    return from + std::min(feed, carriageReturn);
}

// [start, end) without the program's white space at either end.
std::pair<qsizetype, qsizetype> trimmedRange(QStringView text, qsizetype start, qsizetype end)
{
    while (start < end && mkIsWhiteSpace(text.at(start).unicode())) {
        ++start;
    }
    while (end > start && mkIsWhiteSpace(text.at(end - 1).unicode())) {
        --end;
    }
    return {start, end};
}

} // namespace

MkExtractedAssets MkMarkdownAssetCodec::extractAssetBlock(const QString &text)
{
    // The block sits at the end: the lines are walked back from there, with the block reader's
    // line ends (CR LF, CR or LF), so a huge note is not split into lines to look at its last
    // few and a CR LF note keeps no stray CR in its body.
    const QStringView view(text);
    // The white space before `end` on its line, as far back as it goes.
    const auto spaceStart = [&view](qsizetype end) {
        while (end > 0 && !isLineEnd(view.at(end - 1)) && mkIsWhiteSpace(view.at(end - 1).unicode())) {
            --end;
        }
        return end;
    };
    // The last line that is not blank must be the closing marker. It is read from its end, so
    // a note whose last line is most of it (one long paragraph) is not walked back line-long.
    qsizetype closingEnd = view.size();
    qsizetype markerEnd = spaceStart(closingEnd);
    while (markerEnd == 0 || isLineEnd(view.at(markerEnd - 1))) {
        if (markerEnd == 0) {
            return {text, {}};
        }
        closingEnd = previousContentEnd(view, markerEnd);
        markerEnd = spaceStart(closingEnd);
    }
    const qsizetype markerStart = markerEnd - kClosingMarker.size();
    if (markerStart <= 0 || view.sliced(markerStart, kClosingMarker.size()) != kClosingMarker) {
        return {text, {}};
    }
    const qsizetype closingStart = spaceStart(markerStart);
    if (closingStart == 0 || !isLineEnd(view.at(closingStart - 1))) {
        return {text, {}};
    }
    const auto trimmedLine = [&view](qsizetype start, qsizetype end) {
        return mkTrimView(view.mid(start, end - start));
    };
    qsizetype openingEnd = previousContentEnd(view, closingStart);
    qsizetype openingStart = lineStartBefore(view, openingEnd);
    while (trimmedLine(openingStart, openingEnd) != kOpeningMarker) {
        if (openingStart == 0) {
            return {text, {}};
        }
        openingEnd = previousContentEnd(view, openingStart);
        openingStart = lineStartBefore(view, openingEnd);
    }
    MkExtractedAssets result;
    const qsizetype entriesEnd = previousContentEnd(view, closingStart);
    // The entries begin with the opening line's own line end: the first line is empty. Media
    // are most of a note's bytes, so their data URIs are slices of the note's text, not copies.
    qsizetype lineStart = openingEnd;
    while (lineStart < entriesEnd) {
        const qsizetype lineEnd = nextLineEnd(view, lineStart, entriesEnd);
        const QStringView line = view.mid(lineStart, lineEnd - lineStart);
        const qsizetype separator = line.indexOf(QLatin1String(": "));
        if (separator > 0) {
            const auto [idStart, idEnd] = trimmedRange(line, 0, separator);
            const auto [uriStart, uriEnd] = trimmedRange(line, separator + 2, line.size());
            if (idEnd > idStart && uriEnd > uriStart) {
                result.setAsset(line.mid(idStart, idEnd - idStart).toString(),
                                mkSharedTextSlice(text, lineStart + uriStart, uriEnd - uriStart));
            }
        }
        lineStart = lineEnd < entriesEnd && view.at(lineEnd) == u'\r'
                && lineEnd + 1 < entriesEnd && view.at(lineEnd + 1) == u'\n'
            ? lineEnd + 2
            : lineEnd + 1;
    }
    // A slice: the body of a huge note is not copied.
    result.body = openingStart == 0
        ? QString()
        : mkSharedTextSlice(text, 0, previousContentEnd(view, openingStart));
    return result;
}

QString MkMarkdownAssetCodec::buildAssetBlock(const QList<std::shared_ptr<const MkAsset>> &assets)
{
    if (assets.isEmpty()) {
        return {};
    }
    // Written in one allocation: the data URIs are most of the bytes.
    qsizetype size = kOpeningMarker.size() + kCommentLine.size() + kClosingMarker.size() + 2;
    for (const auto &asset : assets) {
        size += asset->id().size() + asset->dataUri().size() + 3;
    }
    QString block;
    block.reserve(size);
    block += kOpeningMarker;
    block += u'\n';
    block += kCommentLine;
    for (const auto &asset : assets) {
        block += u'\n';
        block += asset->id();
        block += QLatin1String(": ");
        block += asset->dataUri();
    }
    block += u'\n';
    block += kClosingMarker;
    return block;
}

namespace {

bool isBlankRange(const QString &text, qsizetype start, qsizetype end)
{
    for (qsizetype index = start; index < end; ++index) {
        if (!mkIsWhiteSpace(text.at(index).unicode())) {
            return false;
        }
    }
    return true;
}

// The last CR or LF at or before `from`; -1 when none.
qsizetype lastLineEndAtOrBefore(const QString &text, qsizetype from)
{
    for (qsizetype index = from; index >= 0; --index) {
        if (isLineEnd(text.at(index))) {
            return index;
        }
    }
    return -1;
}

} // namespace

QString MkMarkdownAssetCodec::extractBody(const QString &text)
{
    const qsizetype closing = text.lastIndexOf(kClosingMarker);
    if (closing < 0) {
        return text;
    }
    const qsizetype closingLineBreak = closing == 0 ? -1 : lastLineEndAtOrBefore(text, closing - 1);
    if (closingLineBreak < 0 || !isBlankRange(text, closingLineBreak + 1, closing)
        || !isBlankRange(text, closing + kClosingMarker.size(), text.size())) {
        return text;
    }
    const qsizetype opening = text.lastIndexOf(kOpeningMarker, closingLineBreak);
    if (opening < 0) {
        return text;
    }
    qsizetype openingLineBreak = opening == 0 ? -1 : lastLineEndAtOrBefore(text, opening - 1);
    qsizetype openingLineEnd = opening;
    while (openingLineEnd < text.size() && !isLineEnd(text.at(openingLineEnd))) {
        ++openingLineEnd;
    }
    if (openingLineEnd == text.size()) {
        openingLineEnd = -1;
    }
    if (!isBlankRange(text, openingLineBreak + 1, opening) || openingLineEnd < 0
        || !isBlankRange(text, opening + kOpeningMarker.size(), openingLineEnd)
        || openingLineEnd > closingLineBreak) {
        return text;
    }
    // The whole line end before the block goes, CR LF included.
    if (openingLineBreak > 0 && text.at(openingLineBreak) == u'\n'
        && text.at(openingLineBreak - 1) == u'\r') {
        --openingLineBreak;
    }
    return openingLineBreak < 0 ? QString() : text.left(openingLineBreak);
}
