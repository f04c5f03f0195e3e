#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "foundation/mk_type_exception.h"

#include <QUtf8StringView>

#include <vector>

namespace {

// A JSON string literal, escaped as the foundation's writer escapes it. Written by hand because
// building a JSON value per id costs more than the compression.
void appendJsonText(QByteArray &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    qsizetype plain = 0;
    for (qsizetype at = 0; at < utf8.size(); ++at) {
        const auto code = static_cast<unsigned char>(utf8[at]);
        if (code >= 0x20 && code != '"' && code != '\\') {
            continue;
        }
        out.append(utf8.constData() + plain, at - plain);
        plain = at + 1;
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xf];
        }
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
    out += '"';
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

} // namespace

QString mkEncodeCloudSnapshot(const MkCloudSnapshotFormat &format, const MkCloudSnapshot &snapshot)
{
    QByteArray json = "{\"v\":1,\"items\":{";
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
    const QByteArray compressed = mkDecodeBase64UrlUnpadded(cursor.mid(format.prefix.size()));
    const QByteArray json = mkGzipDecompress(compressed, kMkCloudSnapshotMaximumBytes);
    if (!QUtf8StringView(json).isValidUtf8()) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid UTF-8."));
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
