#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"

#include "editor/mk_editor/document/daily_notes/mk_append_markdown.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "foundation/mk_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

using AssetMap = MkInsertionOrderedMap<QString>;

const QRegularExpression &headingPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^( {0,3})(#{1,6})([ \\t]+|\\z)(%1*)\\z").arg(QString::fromUtf16(kMkEcmaDot)));
    return pattern;
}

const QRegularExpression &fencePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^ {0,3}(`{3,}|~{3,})(%1*)\\z").arg(QString::fromUtf16(kMkEcmaDot)));
    return pattern;
}

const QRegularExpression &closingSequencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("[ \\t]+#+[ \\t]*\\z"));
    return pattern;
}

// A link target of the program's "mk:" scheme, up to white space or one of ) ] } > " '.
const QRegularExpression &assetReferencePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "mk:([^\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
        "\\x{205F}\\x{3000}\\x{FEFF})\\]}>\"']+)"));
    return pattern;
}

// Lines cut at "\r?\n".
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            lines.append(text.mid(start));
            return lines;
        }
        const qsizetype lineEnd = end > start && text.at(end - 1) == u'\r' ? end - 1 : end;
        lines.append(text.mid(start, lineEnd - start));
        start = end + 1;
    }
}

struct Fence
{
    QChar character;
    qsizetype length = 0;
    QString rest;
};

std::optional<Fence> fenceForLine(const QString &line)
{
    const QRegularExpressionMatch match = fencePattern().match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Fence{match.capturedView(1).front(), match.capturedLength(1), match.captured(2)};
}

// Follows fenced code through the lines: a fence closes only with the same character, a run at
// least as long and nothing but white space after it.
class FenceTracker
{
public:
    // Whether the line is fenced code (its opening and closing lines included).
    bool takeLine(const QString &line)
    {
        const std::optional<Fence> fence = fenceForLine(line);
        if (!m_open) {
            if (fence) {
                m_open = fence;
                return true;
            }
            return false;
        }
        if (fence && fence->character == m_open->character && fence->length >= m_open->length
            && mkIsBlank(fence->rest)) {
            m_open.reset();
        }
        return true;
    }

private:
    std::optional<Fence> m_open;
};

bool hasDayHeading(const QString &text, const QString &date)
{
    FenceTracker fences;
    for (const QString &line : splitLines(text)) {
        if (fences.takeLine(line)) {
            continue;
        }
        const QRegularExpressionMatch match = headingPattern().match(line);
        if (!match.hasMatch() || match.capturedLength(2) != 2) {
            continue;
        }
        QString heading = mkTrim(match.captured(4));
        heading.remove(closingSequencePattern());
        if (mkTrim(heading) == date) {
            return true;
        }
    }
    return false;
}

QString transformDailyBody(const QString &body)
{
    FenceTracker fences;
    QStringList kept;
    for (const QString &line : splitLines(body)) {
        if (fences.takeLine(line)) {
            kept.append(line);
            continue;
        }
        // The month note has a table of contents of its own.
        if (mkTrim(line).toLower() == QLatin1String("[toc]")) {
            continue;
        }
        const QRegularExpressionMatch match = headingPattern().match(line);
        if (match.hasMatch() && match.capturedLength(2) <= 2) {
            kept.append(match.captured(1) + QStringLiteral("###") + match.captured(3)
                        + match.captured(4));
            continue;
        }
        kept.append(line);
    }
    qsizetype first = 0;
    qsizetype last = kept.size();
    while (first < last && mkIsBlank(kept.at(first))) {
        ++first;
    }
    while (last > first && mkIsBlank(kept.at(last - 1))) {
        --last;
    }
    return kept.mid(first, last - first).join(u'\n');
}

QString assetIdWithoutSuffix(const QString &reference)
{
    const qsizetype hash = reference.indexOf(u'#');
    const qsizetype query = reference.indexOf(u'?');
    qsizetype cut = -1;
    if (hash >= 0 && query >= 0) {
        cut = std::min(hash, query);
    } else {
        cut = std::max(hash, query);
    }
    return cut < 0 ? reference : reference.left(cut);
}

QStringList referencedAssetIds(const QString &body)
{
    QStringList ids;
    QSet<QString> seen;
    QRegularExpressionMatchIterator matches = assetReferencePattern().globalMatch(body);
    while (matches.hasNext()) {
        const QString id = assetIdWithoutSuffix(matches.next().captured(1));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

// Carries the media that the body references into the month's map; where the month holds other
// data under an id, the day's media and its references move to "<id>-<date>" (then "-2", "-3"…).
QString mergeEmbeddedAssets(const QString &body, const QString &date,
                            const QHash<QString, QString> &dailyAssets, AssetMap &monthAssets)
{
    QHash<QString, QString> renamed;
    for (const QString &id : referencedAssetIds(body)) {
        const auto daily = dailyAssets.constFind(id);
        if (daily == dailyAssets.cend()) {
            continue;
        }
        const QString *month = monthAssets.find(id);
        if (month == nullptr) {
            monthAssets.insert(id, *daily);
            continue;
        }
        if (*month == *daily) {
            continue;
        }
        const QString base = id + u'-' + date;
        QString newId = base;
        for (int counter = 2; monthAssets.contains(newId); ++counter) {
            newId = base + u'-' + QString::number(counter);
        }
        monthAssets.insert(newId, *daily);
        renamed.insert(id, newId);
    }
    if (renamed.isEmpty()) {
        return body;
    }
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator matches = assetReferencePattern().globalMatch(body);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString reference = match.captured(1);
        const QString id = assetIdWithoutSuffix(reference);
        const auto newId = renamed.constFind(id);
        if (newId == renamed.cend()) {
            continue;
        }
        result += QStringView(body).mid(copied, match.capturedStart(0) - copied);
        result += QStringLiteral("mk:") + *newId + reference.mid(id.size());
        copied = match.capturedEnd(0);
    }
    result += QStringView(body).mid(copied);
    return result;
}

QString assetBlockOf(const AssetMap &map)
{
    QList<std::shared_ptr<const MkAsset>> assets;
    assets.reserve(map.size());
    for (const auto &[id, dataUri] : map) {
        assets.append(std::make_shared<const MkAsset>(id, dataUri));
    }
    return MkMarkdownAssetCodec::buildAssetBlock(assets);
}

QHash<QString, QString> assetLookup(const QList<std::pair<QString, QString>> &assets)
{
    QHash<QString, QString> lookup;
    lookup.reserve(assets.size());
    for (const auto &[id, dataUri] : assets) {
        lookup.insert(id, dataUri);
    }
    return lookup;
}

QString newMonthHeader(const QString &monthKey)
{
    static const char *const names[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
    const qsizetype dash = monthKey.indexOf(u'-');
    const QString year = monthKey.left(dash);
    const int month = monthKey.mid(dash + 1).toInt();
    const QString name = month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1])
                                                   : monthKey.mid(dash + 1);
    return QStringLiteral("# ") + name + u' ' + year + QStringLiteral("\n\n[toc]\n\n---");
}

// The text without trailing white space, then an empty line and the block when there is one.
QString withAssetBlock(const QString &text, const QString &block)
{
    QString result = mkTrimRight(text);
    // One copy of a block that may hold many megabytes of media.
    result.reserve(result.size() + block.size() + 3);
    if (!block.isEmpty()) {
        result += QLatin1String("\n\n");
        result += block;
    }
    result += u'\n';
    return result;
}

} // namespace

MkDailyNoteMergeResult mkMergeDailyNotesIntoMonth(const QString &monthMarkdown,
                                                  const QList<MkDailyNoteMergeSource> &sources,
                                                  bool monthExists, const QString &monthKey)
{
    const MkExtractedAssets month = MkMarkdownAssetCodec::extractAssetBlock(monthMarkdown);
    QString monthText = monthExists ? month.body : newMonthHeader(monthKey);
    AssetMap monthAssets;
    for (const auto &[id, dataUri] : month.assets) {
        monthAssets.insert(id, dataUri);
    }

    QList<MkDailyNoteMergeSource> sorted = sources;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MkDailyNoteMergeSource &a, const MkDailyNoteMergeSource &b) {
                         return a.date < b.date;
                     });

    MkDailyNoteMergeResult result;
    for (const MkDailyNoteMergeSource &source : sorted) {
        if (hasDayHeading(monthText, source.date)) {
            result.skippedDates.append(source.date);
            continue;
        }
        if (!source.markdown) {
            result.failedDates.append(source.date);
            continue;
        }
        const MkExtractedAssets daily = MkMarkdownAssetCodec::extractAssetBlock(*source.markdown);
        const QString body = transformDailyBody(
            mergeEmbeddedAssets(daily.body, source.date, assetLookup(daily.assets), monthAssets));
        const QString heading = QStringLiteral("## ") + source.date;
        const QString section = body.isEmpty() ? heading : heading + QStringLiteral("\n\n") + body;
        const QString grown = mkTrimRight(monthText);
        if (grown.isEmpty()) {
            monthText = mkTrim(section) + u'\n';
        } else {
            // Days of a new month note stand three empty lines apart; an existing note keeps the
            // one empty line its earlier merges wrote.
            const bool wideSeparator = !monthExists && !result.addedDates.isEmpty();
            monthText = grown + (wideSeparator ? QStringLiteral("\n\n\n\n") : QStringLiteral("\n\n"))
                + mkTrim(section) + u'\n';
        }
        result.addedDates.append(source.date);
    }

    result.markdown = withAssetBlock(monthText, assetBlockOf(monthAssets));
    return result;
}

QString mkAppendMarkdownWithAssets(const QString &noteText, const QString &markdown,
                                   const QList<std::pair<QString, QString>> &sourceAssets,
                                   const QString &date)
{
    const MkExtractedAssets note = MkMarkdownAssetCodec::extractAssetBlock(noteText);
    AssetMap noteAssets;
    for (const auto &[id, dataUri] : note.assets) {
        noteAssets.insert(id, dataUri);
    }
    const QString added = mergeEmbeddedAssets(markdown, date, assetLookup(sourceAssets), noteAssets);
    if (noteAssets.isEmpty()) {
        return mkAppendMarkdown(note.body, added);
    }
    return withAssetBlock(mkAppendMarkdown(note.body, added), assetBlockOf(noteAssets));
}
