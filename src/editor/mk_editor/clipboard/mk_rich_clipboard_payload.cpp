/*
 * Builds, encodes and decodes the rich clipboard payload and renames asset ids in its Markdown. A
 * copy runs through fromSelection and encode; a paste runs through decode, and remapAssetIds can
 * then point the references at other ids. Finding the referenced ids is left to the document
 * processor, while renaming uses the scanner below, so both have to agree on where an id ends.
 */
#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"

#include <QSet>
#include <QStringDecoder>

namespace {

const QString kSchemePrefix = QStringLiteral("mk:");
constexpr int kFormatVersion = 1;

// True for white space and for the closing brackets and quotes that can follow a reference in
// Markdown or HTML. Without the ")" case, the id in "![a](mk:x1)" would swallow the bracket and
// match no asset.
bool endsReference(QChar character)
{
    switch (character.unicode()) {
    case u')':
    case u']':
    case u'}':
    case u'>':
    case u'"':
    case u'\'':
        return true;
    default:
        return mkIsWhiteSpace(character.unicode());
    }
}

// One "mk:" reference: where its text after the prefix lies in the Markdown.
struct Reference
{
    qsizetype start = 0; // the first character after "mk:"
    qsizetype end = 0;
};

// Calls `visit` for every reference in order; each run of reference characters is one reference.
template <typename Visit>
void forEachReference(const QString &markdown, Visit visit)
{
    // In "![a](mk:image:0a) b" the prefix is found at 5, so start is 8 and end is 16, the index of
    // ")". What stands before "mk:" is not looked at.
    qsizetype from = 0;
    while (true) {
        const qsizetype prefix = markdown.indexOf(kSchemePrefix, from);
        if (prefix < 0) {
            return;
        }
        const qsizetype start = prefix + kSchemePrefix.size();
        qsizetype end = start;
        while (end < markdown.size() && !endsReference(markdown.at(end))) {
            ++end;
        }
        visit(Reference {start, end});
        // Going on from the end makes "mk:amk:b" one reference, not two. The end lies past the
        // prefix even for an empty reference, so the loop moves forward.
        from = end;
    }
}

// Where the suffix of a reference ("#fragment" or "?query") begins: whichever of "#" and "?"
// comes first, or the end of the reference.
qsizetype sourceSuffixIndex(QStringView reference)
{
    // For "x1?w=2#f" this gives 2, so the id is "x1" and "?w=2#f" is the suffix.
    for (qsizetype index = 0; index < reference.size(); ++index) {
        if (reference.at(index) == u'#' || reference.at(index) == u'?') {
            return index;
        }
    }
    return reference.size();
}

QString referenceId(const QString &markdown, const Reference &reference)
{
    const QStringView text = QStringView(markdown).sliced(reference.start,
                                                          reference.end - reference.start);
    return text.first(sourceSuffixIndex(text)).toString();
}

// A data URI that can stand on one line of the media block; anything else would break the block
// on the next save and spill its content into the note.
bool isStorableDataUri(const QString &value)
{
    // The prefix must be in lower case here, although MkDataUri::parse accepts it in any case.
    return value.startsWith(QLatin1String("data:")) && !value.contains(u'\n')
        && !value.contains(u'\r');
}

} // namespace

MkRichClipboardPayload::MkRichClipboardPayload(QString markdown, Assets assets)
    : m_markdown(std::move(markdown)), m_assets(std::move(assets))
{
}

MkRichClipboardPayload MkRichClipboardPayload::fromSelection(const MkAssetStore &store,
                                                             const QString &markdown)
{
    Assets assets;
    for (const QString &id : referencedAssetIds(markdown)) {
        if (const auto asset = store.asset(id)) {
            assets.append({id, asset->dataUri()});
        }
    }
    return MkRichClipboardPayload(markdown, std::move(assets));
}

QList<QString> MkRichClipboardPayload::referencedAssetIds(const QString &markdown)
{
    // The same references that decide which assets a saved note keeps.
    return MkMdDocumentProcessor::referencedAssetIds(markdown);
}

QByteArray MkRichClipboardPayload::encode() const
{
    MkJson assets = MkJson::object();
    for (const auto &[id, dataUri] : m_assets) {
        // A JSON object holds a key once, so a repeated id would end with its last URI.
        assets[id.toStdString()] = dataUri.toStdString();
    }
    MkJson object = MkJson::object();
    object["version"] = kFormatVersion;
    object["markdown"] = m_markdown.toStdString();
    object["assets"] = std::move(assets);
    return mkJsonCompact(object);
}

std::optional<MkRichClipboardPayload> MkRichClipboardPayload::decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // The decoder replaces invalid sequences and goes on, so the error flag has to be checked
    // after the conversion; otherwise damaged bytes would be pasted as replacement characters.
    if (utf8.hasError()) {
        return std::nullopt;
    }
    MkJson object;
    try {
        object = mkJsonParse(text, QStringLiteral("clipboard payload"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto version = object.find("version");
    // The type is tested before the value, and a payload of another version is refused as a whole
    // rather than read in part.
    if (version == object.end() || !version->is_number() || *version != kFormatVersion) {
        return std::nullopt;
    }
    const std::optional<QString> markdown = mkJsonString(object, "markdown");
    const MkJson *assetObject = mkJsonObject(object, "assets");
    if (!markdown || !assetObject) {
        return std::nullopt;
    }
    const QList<QString> referenced = referencedAssetIds(*markdown);
    // Only ids that the Markdown references are taken over, so a foreign payload cannot bring in
    // media its text does not use. An unsuitable entry is dropped by itself: the payload stays
    // valid and its reference stays in the text without data.
    const QSet<QString> referencedSet(referenced.begin(), referenced.end());
    Assets assets;
    for (const auto &entry : assetObject->items()) {
        const QString id = QString::fromStdString(entry.key());
        const std::optional<QString> dataUri = mkJsonAsString(entry.value());
        if (referencedSet.contains(id) && dataUri && isStorableDataUri(*dataUri)) {
            assets.append({id, *dataUri});
        }
    }
    return MkRichClipboardPayload(*markdown, std::move(assets));
}

QString MkRichClipboardPayload::remapAssetIds(const QHash<QString, QString> &newIdsByOldId) const
{
    if (newIdsByOldId.isEmpty()) {
        return m_markdown;
    }
    QString result;
    result.reserve(m_markdown.size());
    // Everything before this index of m_markdown is already in the result. With x1 renamed to y in
    // "![a](mk:x1#p)", the start is 8: "![a](mk:" and "y" are appended, copied becomes 10, and the
    // tail "#p)" follows, giving "![a](mk:y#p)".
    qsizetype copied = 0;
    forEachReference(m_markdown, [&](const Reference &reference) {
        const QString id = referenceId(m_markdown, reference);
        // The scan reads the old text and not the result, so new ids are not looked up again and a
        // map that swaps two ids works. An unmapped reference leaves `copied` alone and goes out
        // with the next piece of text.
        const auto found = newIdsByOldId.constFind(id);
        if (found == newIdsByOldId.cend()) {
            return;
        }
        result.append(QStringView(m_markdown).sliced(copied, reference.start - copied));
        result.append(*found);
        copied = reference.start + id.size(); // the suffix is copied with the text that follows
    });
    result.append(QStringView(m_markdown).sliced(copied));
    return result;
}

std::optional<QString> MkRichClipboardPayload::dataUri(const QString &id) const
{
    for (const auto &[assetId, uri] : m_assets) {
        if (assetId == id) {
            return uri;
        }
    }
    return std::nullopt;
}
