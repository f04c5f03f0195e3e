#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"

#include "foundation/mk_text.h"

MkExtractedAssets MkMarkdownAssetCodec::extractAssetBlock(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype closing = lines.size() - 1;
    while (closing >= 0 && mkIsBlank(lines.at(closing))) {
        --closing;
    }
    if (closing < 0 || mkTrim(lines.at(closing)) != kClosingMarker) {
        return {text, {}};
    }
    qsizetype opening = closing - 1;
    while (opening >= 0 && mkTrim(lines.at(opening)) != kOpeningMarker) {
        --opening;
    }
    if (opening < 0) {
        return {text, {}};
    }
    MkExtractedAssets result;
    for (qsizetype index = opening + 1; index < closing; ++index) {
        const QString &line = lines.at(index);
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
    result.body = lines.mid(0, opening).join(QLatin1Char('\n'));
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
