#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"

#include "editor/mk_editor/document/model/mk_shared_text_slice.h"
#include "foundation/mk_text.h"

#include <algorithm>

namespace {

// The start of the line that ends just before `lineEnd` (an LF or the end of the text).
qsizetype lineStartBefore(QStringView text, qsizetype lineEnd)
{
    return lineEnd == 0 ? 0 : text.lastIndexOf(u'\n', lineEnd - 1) + 1;
}

} // namespace

MkExtractedAssets MkMarkdownAssetCodec::extractAssetBlock(const QString &text)
{
    // The block sits at the end: the lines are walked back from there, so a huge note is not
    // split into lines to look at its last few.
    const QStringView view(text);
    qsizetype closingEnd = view.size();
    qsizetype closingStart = lineStartBefore(view, closingEnd);
    while (mkIsBlank(view.mid(closingStart, closingEnd - closingStart))) {
        if (closingStart == 0) {
            return {text, {}};
        }
        closingEnd = closingStart - 1;
        closingStart = lineStartBefore(view, closingEnd);
    }
    const auto trimmedLine = [&view](qsizetype start, qsizetype end) {
        return mkTrim(view.mid(start, end - start).toString());
    };
    if (trimmedLine(closingStart, closingEnd) != kClosingMarker || closingStart == 0) {
        return {text, {}};
    }
    qsizetype openingEnd = closingStart - 1;
    qsizetype openingStart = lineStartBefore(view, openingEnd);
    while (trimmedLine(openingStart, openingEnd) != kOpeningMarker) {
        if (openingStart == 0) {
            return {text, {}};
        }
        openingEnd = openingStart - 1;
        openingStart = lineStartBefore(view, openingEnd);
    }
    MkExtractedAssets result;
    const QStringView entries = view.mid(openingEnd + 1, std::max<qsizetype>(
                                                             0, closingStart - openingEnd - 2));
    if (closingStart > openingEnd + 1) {
        for (QStringView entry : entries.split(u'\n')) {
            const QString line = entry.toString();
            const qsizetype separator = line.indexOf(QLatin1String(": "));
            if (separator <= 0) {
                continue;
            }
            const QString id = mkTrim(line.left(separator));
            const QString dataUri = mkTrim(line.mid(separator + 2));
            if (id.isEmpty() || dataUri.isEmpty()) {
                continue;
            }
            result.setAsset(id, dataUri);
        }
    }
    // A slice: the body of a huge note is not copied.
    result.body = openingStart == 0 ? QString() : mkSharedTextSlice(text, 0, openingStart - 1);
    return result;
}

QString MkMarkdownAssetCodec::buildAssetBlock(const QList<std::shared_ptr<const MkAsset>> &assets)
{
    if (assets.isEmpty()) {
        return {};
    }
    QStringList lines{kOpeningMarker, kCommentLine};
    for (const auto &asset : assets) {
        lines.append(asset->id() + QStringLiteral(": ") + asset->dataUri());
    }
    lines.append(kClosingMarker);
    return lines.join(QLatin1Char('\n'));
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

} // namespace

QString MkMarkdownAssetCodec::extractBody(const QString &text)
{
    const qsizetype closing = text.lastIndexOf(kClosingMarker);
    if (closing < 0) {
        return text;
    }
    const qsizetype closingLineBreak = closing == 0 ? -1 : text.lastIndexOf(QLatin1Char('\n'), closing - 1);
    if (closingLineBreak < 0 || !isBlankRange(text, closingLineBreak + 1, closing)
        || !isBlankRange(text, closing + kClosingMarker.size(), text.size())) {
        return text;
    }
    const qsizetype opening = text.lastIndexOf(kOpeningMarker, closingLineBreak);
    if (opening < 0) {
        return text;
    }
    const qsizetype openingLineBreak =
        opening == 0 ? -1 : text.lastIndexOf(QLatin1Char('\n'), opening - 1);
    const qsizetype openingLineEnd = text.indexOf(QLatin1Char('\n'), opening);
    if (!isBlankRange(text, openingLineBreak + 1, opening) || openingLineEnd < 0
        || !isBlankRange(text, opening + kOpeningMarker.size(), openingLineEnd)
        || openingLineEnd > closingLineBreak) {
        return text;
    }
    return openingLineBreak < 0 ? QString() : text.left(openingLineBreak);
}
