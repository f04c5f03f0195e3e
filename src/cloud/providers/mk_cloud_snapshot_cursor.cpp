#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "foundation/mk_type_exception.h"

#include <QByteArrayView>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Writes the escape of one character that JSON does not allow in a string as it is; returns the
// position after it.
char *writeJsonEscape(char *write, unsigned code)
{
    static constexpr char kHex[] = "0123456789abcdef";
    *write++ = '\\';
    switch (code) {
    case '"':
    case '\\':
        *write++ = char(code);
        break;
    case '\b':
        *write++ = 'b';
        break;
    case '\f':
        *write++ = 'f';
        break;
    case '\n':
        *write++ = 'n';
        break;
    case '\r':
        *write++ = 'r';
        break;
    case '\t':
        *write++ = 't';
        break;
    default:
        *write++ = 'u';
        *write++ = '0';
        *write++ = '0';
        *write++ = kHex[code >> 4];
        *write++ = kHex[code & 0xf];
    }
    return write;
}

bool needsJsonEscape(unsigned code)
{
    return code < 0x20 || code == '"' || code == '\\';
}

// A JSON string literal, escaped as the foundation's writer escapes it. Written by hand because
// building a JSON value per id costs more than the compression; ASCII text, which ids and
// tokens nearly always are, is written straight from its characters.
void appendJsonText(QByteArray &out, const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar character) { return character.unicode() < 0x80; });
    const QByteArray utf8 = ascii ? QByteArray() : text.toUtf8();
    const qsizetype length = ascii ? text.size() : utf8.size();
    const qsizetype at = out.size();
    // An escape takes at most six bytes.
    out.resize(at + 2 + 6 * length);
    char *write = out.data() + at;
    *write++ = '"';
    for (qsizetype index = 0; index < length; ++index) {
        const unsigned code = ascii ? text.at(index).unicode()
                                    : static_cast<unsigned char>(utf8.at(index));
        if (needsJsonEscape(code)) {
            write = writeJsonEscape(write, code);
        } else {
            *write++ = char(code);
        }
    }
    *write++ = '"';
    out.truncate(write - out.constData());
}

// Reads the entries of a cursor document as the parser walks it. A document object keeps its
// members in order only by searching them one by one, which makes reading a large snapshot
// quadratic; here each member costs one step.
class MkSnapshotItemsReader
{
public:
    enum class Items
    {
        missing,
        object,
        notObject,
    };

    Items items = Items::missing;
    bool topIsObject = false;
    bool mistyped = false;
    MkCloudSnapshot snapshot;

    bool null() { return scalar(false, nullptr); }
    bool boolean(bool value) { return scalar(value, nullptr); }
    bool number_integer(MkJson::number_integer_t) { return scalar(false, nullptr); }
    bool number_unsigned(MkJson::number_unsigned_t) { return scalar(false, nullptr); }
    bool number_float(MkJson::number_float_t, const MkJson::string_t &)
    {
        return scalar(false, nullptr);
    }
    bool string(MkJson::string_t &value) { return scalar(false, &value); }
    bool binary(MkJson::binary_t &) { return scalar(false, nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(MkJson::string_t &name)
    {
        m_frames.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

private:
    enum class Role
    {
        top,
        items,
        item,
        other,
    };
    struct Frame
    {
        Role role = Role::other;
        bool isObject = false;
        std::string key;
    };

    // The member of an item that a value belongs to; empty outside items.
    const std::string *itemMember() const
    {
        return !m_frames.empty() && m_frames.back().role == Role::item ? &m_frames.back().key
                                                                       : nullptr;
    }
    bool isItemsMember() const
    {
        return !m_frames.empty() && m_frames.back().role == Role::top
               && m_frames.back().key == "items";
    }

    bool scalar(bool isTrue, MkJson::string_t *text)
    {
        if (isItemsMember()) {
            items = Items::notObject;
        } else if (const std::string *member = itemMember()) {
            if (*member == "r") {
                if (!text) {
                    mistyped = true;
                    return false;
                }
                m_entry.revisionToken = QString::fromStdString(*text);
            } else if (*member == "d") {
                m_entry.isFolder = isTrue && !text;
            }
        }
        return true;
    }

    bool open(bool isObject)
    {
        Role role = Role::other;
        if (m_frames.empty()) {
            topIsObject = isObject;
            role = isObject ? Role::top : Role::other;
        } else if (isItemsMember()) {
            items = isObject ? Items::object : Items::notObject;
            role = isObject ? Role::items : Role::other;
        } else if (m_frames.back().role == Role::items && isObject) {
            role = Role::item;
            m_entry = {};
        } else if (const std::string *member = itemMember(); member && *member == "r") {
            mistyped = true;
            return false;
        }
        m_frames.push_back({role, isObject, {}});
        return true;
    }

    bool close()
    {
        const Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.role == Role::item) {
            snapshot.insertOrAssign(QString::fromStdString(m_frames.back().key), m_entry);
        }
        return true;
    }

    std::vector<Frame> m_frames;
    MkCloudSnapshotEntry m_entry;
};

// Reads a document exactly as mkEncodeCloudSnapshot writes it, which is what a stored cursor
// nearly always is, at a fraction of the general reader's cost; none for any other text (white
// space, other members or order, "\u" escapes), which the general reader then takes. `json` is
// valid UTF-8.
class MkCanonicalSnapshotReader
{
public:
    explicit MkCanonicalSnapshotReader(const QByteArray &json)
        : m_at(json.constData()), m_end(json.constData() + json.size())
    {
    }

    std::optional<MkCloudSnapshot> read()
    {
        if (!literal("{\"v\":") || !version() || !literal(",\"items\":{")) {
            return std::nullopt;
        }
        MkCloudSnapshot snapshot;
        // Each entry is written with one ":{"r":", so counting them sizes the index once.
        snapshot.reserve(QByteArrayView(m_at, m_end - m_at).count(":{\"r\":"));
        if (literal("}}")) {
            return finished(std::move(snapshot));
        }
        QString id;
        MkCloudSnapshotEntry entry;
        while (true) {
            if (!plainText(id) || !literal(":{\"r\":") || !plainText(entry.revisionToken)
                || !literal(",\"d\":")) {
                return std::nullopt;
            }
            if (literal("true}")) {
                entry.isFolder = true;
            } else if (literal("false}")) {
                entry.isFolder = false;
            } else {
                return std::nullopt;
            }
            // One lookup for a new id; a repeated one keeps its place and takes the later entry.
            if (!snapshot.insert(id, entry)) {
                *snapshot.find(id) = entry;
            }
            if (literal(",")) {
                continue;
            }
            if (literal("}}")) {
                return finished(std::move(snapshot));
            }
            return std::nullopt;
        }
    }

private:
    std::optional<MkCloudSnapshot> finished(MkCloudSnapshot snapshot) const
    {
        if (m_at != m_end) {
            return std::nullopt;
        }
        return snapshot;
    }

    bool literal(std::string_view text)
    {
        if (m_end - m_at < qsizetype(text.size())
            || std::memcmp(m_at, text.data(), text.size()) != 0) {
            return false;
        }
        m_at += text.size();
        return true;
    }

    // A JSON integer without sign or leading zero.
    bool version()
    {
        const char *start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            ++m_at;
        }
        return m_at > start && !(*start == '0' && m_at - start > 1);
    }

    // A string whose escapes are the two-character ones (quoted ETags are full of them); one
    // with a \u escape is left to the general reader.
    bool plainText(QString &out)
    {
        if (m_at >= m_end || *m_at != '"') {
            return false;
        }
        const char *start = ++m_at;
        bool escaped = false;
        while (m_at < m_end && *m_at != '"') {
            if (static_cast<unsigned char>(*m_at) < 0x20) {
                return false;
            }
            if (*m_at == '\\') {
                escaped = true;
                ++m_at;
                if (m_at >= m_end) {
                    return false;
                }
            }
            ++m_at;
        }
        if (m_at >= m_end) {
            return false;
        }
        const char *stop = m_at++;
        if (!escaped) {
            out = QString::fromUtf8(start, stop - start);
            return true;
        }
        // Escapes are ASCII, so they are undone in the decoded text, in place.
        out = QString::fromUtf8(start, stop - start);
        QChar *write = out.data();
        const QChar *read = write;
        const QChar *const last = write + out.size();
        while (read < last) {
            if (*read != QLatin1Char('\\')) {
                *write++ = *read++;
                continue;
            }
            ++read;
            switch (read->unicode()) {
            case '"':
            case '\\':
            case '/':
                *write++ = *read;
                break;
            case 'b':
                *write++ = QLatin1Char('\b');
                break;
            case 'f':
                *write++ = QLatin1Char('\f');
                break;
            case 'n':
                *write++ = QLatin1Char('\n');
                break;
            case 'r':
                *write++ = QLatin1Char('\r');
                break;
            case 't':
                *write++ = QLatin1Char('\t');
                break;
            default:
                return false;
            }
            ++read;
        }
        out.truncate(write - out.constData());
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

QString mkEncodeCloudSnapshot(const MkCloudSnapshotFormat &format, const MkCloudSnapshot &snapshot)
{
    QByteArray json;
    // Room for a typical entry, so that the text is rarely copied as it grows.
    json.reserve(snapshot.size() * 96 + 32);
    json += "{\"v\":1,\"items\":{";
    bool first = true;
    for (const auto &[id, entry] : snapshot) {
        if (!first) {
            json += ',';
        }
        first = false;
        appendJsonText(json, id);
        json += ":{\"r\":";
        appendJsonText(json, entry.revisionToken);
        json += entry.isFolder ? ",\"d\":true}" : ",\"d\":false}";
    }
    json += "}}";
    return format.prefix + mkBase64UrlUnpadded(mkGzipCompress(json, 6));
}

MkCloudSnapshot mkDecodeCloudSnapshot(const MkCloudSnapshotFormat &format, const QString &cursor)
{
    if (!cursor.startsWith(format.prefix)) {
        throw MkFormatException(format.invalidMessage);
    }
    const QByteArray compressed =
        mkDecodeBase64UrlUnpadded(QStringView(cursor).mid(format.prefix.size()));
    const QByteArray json = mkGzipDecompress(compressed, kMkCloudSnapshotMaximumBytes);
    if (!QUtf8StringView(json).isValidUtf8()) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid UTF-8."));
    }
    if (std::optional<MkCloudSnapshot> canonical = MkCanonicalSnapshotReader(json).read()) {
        return std::move(*canonical);
    }
    MkSnapshotItemsReader reader;
    const bool parsed = MkJson::sax_parse(json.cbegin(), json.cend(), &reader);
    if (reader.mistyped) {
        throw MkTypeException(QStringLiteral("The change cursor holds a revision that is not text."));
    }
    if (!parsed) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid JSON."));
    }
    if (!reader.topIsObject || reader.items != MkSnapshotItemsReader::Items::object) {
        throw MkFormatException(format.invalidMessage);
    }
    return std::move(reader.snapshot);
}

QList<MkCloudSnapshotChange> mkCompareCloudSnapshots(const MkCloudSnapshot &before,
                                                     const MkCloudSnapshot &after)
{
    QList<MkCloudSnapshotChange> changes;
    for (const auto &[id, entry] : after) {
        const MkCloudSnapshotEntry *old = before.find(id);
        if (!old || *old != entry) {
            changes.append({id, entry, false});
        }
    }
    for (const auto &[id, entry] : before) {
        if (!after.contains(id)) {
            changes.append({id, entry, true});
        }
    }
    return changes;
}
