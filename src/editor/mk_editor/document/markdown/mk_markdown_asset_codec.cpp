#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"

#include "foundation/mk_text.h"

namespace {

// The note's lines with the line-end rules of the block reader (CR LF, CR or LF), and where each
// line's line end begins, so the body keeps no stray CR of a CR LF note.
struct NoteLines
{
    QStringList lines;
    QList<qsizetype> lineEndStarts;
};

NoteLines noteLinesOf(const QString &text)
{
    NoteLines result;
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character != u'\n' && character != u'\r') {
            continue;
        }
        result.lines.append(text.mid(start, index - start));
        result.lineEndStarts.append(index);
        if (character == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n') {
            ++index;
        }
        start = index + 1;
    }
    result.lines.append(text.mid(start));
    result.lineEndStarts.append(text.size());
    return result;
}

} // namespace

MkExtractedAssets MkMarkdownAssetCodec::extractAssetBlock(const QString &text)
{
    const NoteLines noteLines = noteLinesOf(text);
    const QStringList &lines = noteLines.lines;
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
    result.body = opening == 0 ? QString() : text.left(noteLines.lineEndStarts.at(opening - 1));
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

bool isLineEnd(QChar character)
{
    return character == u'\n' || character == u'\r';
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
