/*
 * Turns remote items into manifest entries, tells whether an item has changed since its entry was
 * made, and converts whole manifests to and from their stored JSON text. Decoding feeds parser
 * events to a reader that follows the nesting depth and hands over a manifest only when the
 * version is 1 and the items form an object. Encoding joins one text per entry, built afresh or
 * taken from the encoder's cache. Both directions must agree on field names and types, because a
 * known field of the wrong type makes the whole manifest read as empty.
 */
#include "cloud/workspace/index/mk_cloud_index_manifest.h"

#include "foundation/mk_json.h"

#include <cmath>
#include <exception>
#include <limits>

// Converting to UTC first gives one instant one text: 12:00 at +02:00 and 10:00 UTC come out the
// same, so matches can compare texts.
std::optional<QString> cloudManifestTimeText(const std::optional<MkDateTime> &time)
{
    if (!time) {
        return std::nullopt;
    }
    return time->toUtc().toIso8601String();
}

// The values are given by position and must follow the order in which the struct declares its
// fields. Whether the content was indexed is known only to the caller, since the item does not
// say.
CloudManifestEntry CloudManifestEntry::fromItem(const MkCloudProviderItem &item,
                                                bool indexedContent)
{
    return CloudManifestEntry {item.id, item.eTag, cloudManifestTimeText(item.modifiedAt),
                               item.size, item.isFolder, indexedContent};
}

// Another id or a change between file and folder always counts as a change, whatever the eTag
// says.
bool CloudManifestEntry::matches(const MkCloudProviderItem &item) const
{
    if (item.id != itemId || item.isFolder != isFolder) {
        return false;
    }
    // An empty eTag is treated like a missing one. When the item has an eTag but the entry has
    // none, the two differ and the item counts as changed, even if time and size agree.
    if (item.eTag && !item.eTag->isEmpty()) {
        return eTag == item.eTag;
    }
    // Two missing values are equal here, so an item that reports neither time nor size matches an
    // entry that has neither.
    return modifiedAt == cloudManifestTimeText(item.modifiedAt) && size == item.size;
}

namespace {

// Reads the stored manifest in one streaming pass: an ordered JSON document keeps its keys in a
// list and searches it on every insert, which made a manifest of 20,000 items slow to decode.
class CloudManifestReader : public nlohmann::json_sax<MkJson>
{
public:
    // The value callbacks put their payload, if there is one, into a member and pass only the kind
    // to scalar, which decides by depth and key what to do with it. Returning false from a
    // callback stops the parser.
    bool null() override { return scalar(Value::null); }
    bool boolean(bool value) override
    {
        m_bool = value;
        return scalar(Value::boolean);
    }
    bool number_integer(number_integer_t value) override
    {
        // Kept as a double as well, so the version check can read one member for whole and
        // fractional numbers.
        m_number = static_cast<double>(value);
        m_integer = value;
        return scalar(Value::integer);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Too large for qint64, so it goes on as a floating value. 9223372036854775808 is the
        // first such number, and as an item's size it is then refused, being above the 9.0e18
        // limit in scalar.
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<qint64>::max())) {
            m_number = static_cast<double>(value);
            return scalar(Value::floating);
        }
        m_number = static_cast<double>(value);
        m_integer = static_cast<qint64>(value);
        return scalar(Value::integer);
    }
    bool number_float(number_float_t value, const string_t &) override
    {
        m_number = value;
        return scalar(Value::floating);
    }
    bool string(string_t &value) override
    {
        m_text = QString::fromStdString(value);
        return scalar(Value::text);
    }
    bool binary(binary_t &) override { return scalar(Value::other); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(true); }
    bool end_array() override { return close(false); }
    bool key(string_t &value) override
    {
        // Keys inside skipped containers overwrite this too. That does no harm, because in an
        // object the next value is preceded by its own key.
        m_key = QString::fromStdString(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        // Ends the parse without an exception; sax_parse then returns false and the manifest reads
        // as empty.
        return false;
    }

    // None when the text is not a manifest of the stored format.
    std::optional<CloudManifest> result() const
    {
        // All three are needed: a document without a version or without items parses well but is
        // not a manifest.
        if (m_failed || !m_versionIsOne || !m_hasItems) {
            return std::nullopt;
        }
        return m_manifest;
    }

private:
    enum class Value { null, boolean, integer, floating, text, other };

    bool fail()
    {
        m_failed = true;
        return false;
    }

    // Containers: the document (depth 1), "items" (2), one item (3); anything else is skipped.
    bool open(bool isObject)
    {
        // Inside a skipped container only the nesting is counted. For an unknown field holding
        // [[1]] the count goes 1, 2, 1, 0, and reading resumes at 0.
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_depth == 0) {
            if (!isObject) {
                return fail();
            }
            m_depth = 1;
            return true;
        }
        if (m_depth == 1) {
            if (m_key == QLatin1String("items")) {
                // If "items" appears twice the last one wins, so entries from an earlier one are
                // dropped. A list instead of an object leaves the document without items.
                m_hasItems = isObject;
                m_manifest.clear();
                if (isObject) {
                    m_depth = 2;
                    return true;
                }
            } else if (m_key == QLatin1String("version")) {
                // An object or list cannot be the version, and it also cancels a valid one read
                // before it.
                m_versionIsOne = false;
            }
            m_skipDepth = 1;
            return true;
        }
        if (m_depth == 2) {
            // A list in place of an item costs only that item; the others are still read.
            if (!isObject) {
                m_skipDepth = 1;
                return true;
            }
            // The path is set aside because the item's field names will replace m_key before the
            // entry is stored. The fresh entry keeps a missing field from inheriting the previous
            // item's value.
            m_path = m_key;
            m_entry = CloudManifestEntry();
            m_depth = 3;
            return true;
        }
        // A container where an item's field should be: the wrong type for a known field.
        if (isKnownField(m_key)) {
            return fail();
        }
        m_skipDepth = 1;
        return true;
    }

    bool close(bool)
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_depth == 3) {
            // Stored only now that its fields have been read. Closing an item goes back to depth
            // 2, ready for the next path.
            m_manifest.insertOrAssign(m_path, m_entry);
        }
        --m_depth;
        return true;
    }

    // Must name the same fields as scalar handles. A name missing here would let a container in
    // that field be skipped instead of refused.
    static bool isKnownField(const QString &key)
    {
        return key == QLatin1String("itemId") || key == QLatin1String("eTag")
               || key == QLatin1String("modifiedAt") || key == QLatin1String("size")
               || key == QLatin1String("isFolder") || key == QLatin1String("indexedContent");
    }

    bool scalar(Value value)
    {
        if (m_skipDepth > 0) {
            return true;
        }
        if (m_depth == 1) {
            if (m_key == QLatin1String("version")) {
                // Accepts 1 and 1.0. The kind is tested first because a text or boolean leaves
                // m_number at the value of an earlier number.
                m_versionIsOne = (value == Value::integer || value == Value::floating)
                                 && m_number == 1.0;
            } else if (m_key == QLatin1String("items")) {
                m_hasItems = false;
            }
            return true;
        }
        // A plain value where an item should be is ignored, like a list there.
        if (m_depth != 3) {
            return true;
        }
        if (m_key == QLatin1String("itemId")) {
            if (value == Value::text) {
                m_entry.itemId = m_text;
            } else if (value == Value::null) {
                m_entry.itemId.clear();
            } else {
                return fail();
            }
        } else if (m_key == QLatin1String("eTag") || m_key == QLatin1String("modifiedAt")) {
            // Both fields follow the same rule: text is stored, null means none, anything else
            // refuses the manifest.
            std::optional<QString> &field =
                m_key == QLatin1String("eTag") ? m_entry.eTag : m_entry.modifiedAt;
            if (value == Value::text) {
                field = m_text;
            } else if (value == Value::null) {
                field.reset();
            } else {
                return fail();
            }
        } else if (m_key == QLatin1String("size")) {
            if (value == Value::null) {
                m_entry.size.reset();
            } else if (value == Value::integer) {
                m_entry.size = m_integer;
            } else if (value == Value::floating && std::isfinite(m_number)
                       && std::fabs(m_number) <= 9.0e18) {
                // Drops the fraction, so 12.7 becomes 12. The limit lies below the largest qint64,
                // about 9.22e18, so the cast cannot overflow.
                m_entry.size = static_cast<qint64>(std::trunc(m_number));
            } else {
                return fail();
            }
        } else if (m_key == QLatin1String("isFolder") || m_key == QLatin1String("indexedContent")) {
            bool &field = m_key == QLatin1String("isFolder") ? m_entry.isFolder
                                                             : m_entry.indexedContent;
            if (value == Value::boolean) {
                field = m_bool;
            } else if (value == Value::null) {
                field = false;
            } else {
                return fail();
            }
        }
        return true;
    }

    CloudManifest m_manifest;
    CloudManifestEntry m_entry;
    QString m_path;
    QString m_key;
    QString m_text;
    double m_number = 0;
    qint64 m_integer = 0;
    bool m_bool = false;
    // 0 outside the document, then 1 to 3 as described at open. It stands still while m_skipDepth
    // is above 0.
    int m_depth = 0;
    int m_skipDepth = 0;
    bool m_failed = false;
    // Starts as false, so a document that never mentions its version is refused.
    bool m_versionIsOne = false;
    bool m_hasItems = false;
};

} // namespace

CloudManifest decodeCloudManifest(const QString &stored)
{
    if (stored.isEmpty()) {
        return {};
    }
    try {
        CloudManifestReader reader;
        const std::string text = stored.toStdString();
        // False for broken JSON as well as for a refused field. Entries read up to that point are
        // dropped, not returned as a partial manifest.
        if (!MkJson::sax_parse(text, &reader)) {
            return {};
        }
        return reader.result().value_or(CloudManifest());
    } catch (const std::exception &) {
        // Unreadable: the next pass re-examines everything.
        return {};
    }
}

namespace {

// JSON text of a string, as nlohmann writes it: short escapes where JSON has them, \u00XX for
// the other control characters, everything else as it is.
void appendCloudManifestString(QString &out, const QString &text)
{
    out += u'"';
    for (const QChar unit : text) {
        switch (unit.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (unit.unicode() < 0x20) {
                out += QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += unit;
            }
        }
    }
    out += u'"';
}

// None is written as null and an empty text as "", so the two stay distinct when read back.
void appendCloudManifestNullable(QString &out, const std::optional<QString> &text)
{
    if (text) {
        appendCloudManifestString(out, *text);
    } else {
        out += QLatin1String("null");
    }
}

// Written by hand rather than through a JSON document: a pass saves the whole manifest every
// twenty changes, and building a document of every entry each time dominated the pass.
QString encodeCloudManifestEntry(const QString &remotePath, const CloudManifestEntry &entry)
{
    QString out;
    out.reserve(remotePath.size() + entry.itemId.size() + 160);
    appendCloudManifestString(out, remotePath);
    out += QLatin1String(":{\"itemId\":");
    appendCloudManifestString(out, entry.itemId);
    out += QLatin1String(",\"eTag\":");
    appendCloudManifestNullable(out, entry.eTag);
    out += QLatin1String(",\"modifiedAt\":");
    appendCloudManifestNullable(out, entry.modifiedAt);
    out += QLatin1String(",\"size\":");
    // Written as a plain whole number, which the reader takes in without passing through a double.
    out += entry.size ? QString::number(*entry.size) : QStringLiteral("null");
    out += QLatin1String(",\"isFolder\":");
    out += entry.isFolder ? QLatin1String("true") : QLatin1String("false");
    out += QLatin1String(",\"indexedContent\":");
    out += entry.indexedContent ? QLatin1String("true") : QLatin1String("false");
    out += u'}';
    return out;
}

// The version written here must be the one the reader accepts, or every saved manifest would read
// back as empty.
QString joinCloudManifestEntries(const QStringList &entries)
{
    return QLatin1String("{\"version\":1,\"items\":{") + entries.join(u',')
           + QLatin1String("}}");
}

} // namespace

// Entries are written in the manifest's own order, and decoding inserts them in the order of the
// text, so a round trip keeps it.
QString encodeCloudManifest(const CloudManifest &manifest)
{
    QStringList entries;
    entries.reserve(manifest.size());
    for (const auto &[remotePath, entry] : manifest) {
        entries.append(encodeCloudManifestEntry(remotePath, entry));
    }
    return joinCloudManifestEntries(entries);
}

// Gives the same text as encodeCloudManifest. The output follows the manifest and not the cache,
// so a path that has left the manifest is not written, although its cached text stays until clear
// is called.
QString CloudManifestEncoder::encode(const CloudManifest &manifest)
{
    QStringList entries;
    entries.reserve(manifest.size());
    for (const auto &[remotePath, entry] : manifest) {
        auto cached = m_entries.find(remotePath);
        if (cached == m_entries.end()) {
            cached = m_entries.insert(remotePath,
                                      EncodedEntry {entry, encodeCloudManifestEntry(remotePath, entry)});
        } else if (!(cached->entry == entry)) {
            *cached = EncodedEntry {entry, encodeCloudManifestEntry(remotePath, entry)};
        }
        entries.append(cached->text);
    }
    return joinCloudManifestEntries(entries);
}
