/*
 * Reads typed values out of a QVariantMap message and converts whole messages to and from JSON
 * text. The required and optional readers go through present(), which treats a null like an absent
 * key, and throw MkFormatException naming the field and the record. The lenient ones (flag,
 * mapOrNone, list, texts) fall back to a default instead, so the choice of reader decides whether
 * a malformed message is refused. The mkCloudMessageValue overloads are the writing side: they
 * turn none into a null that the readers take as absent.
 */
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"

#include <cmath>
#include <limits>

// Accepts integer types only, without conversion: the text "5", the double 5.0 and true all give
// none, although QVariant itself could convert them.
std::optional<qint64> mkCloudMessageInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // Without this check the cast below would wrap: 9223372036854775808, one above the signed
        // maximum, would come out negative.
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(unsignedValue);
    }
    default:
        return std::nullopt;
    }
}

// Whole numbers are accepted too, so 3 reads as 3.0; integers beyond 2^53 may be rounded in the
// conversion.
std::optional<double> mkCloudMessageNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        return value.toDouble();
    }
    if (const std::optional<qint64> integer = mkCloudMessageInteger(value)) {
        return double(*integer);
    }
    return std::nullopt;
}

// Takes either a QByteArray or a list of integers, the form bytes can have in a message without a
// byte type. One element outside 0 to 255, or not an integer, rejects the whole list; an empty
// list gives empty bytes.
std::optional<QByteArray> mkCloudMessageBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList elements = value.toList();
    QByteArray bytes;
    bytes.reserve(elements.size());
    for (const QVariant &element : elements) {
        const std::optional<qint64> byte = mkCloudMessageInteger(element);
        if (!byte || *byte < 0 || *byte > 255) {
            return std::nullopt;
        }
        // The range was checked above, so the cast keeps the bit pattern: 200 is stored as byte
        // 0xC8 even where char is signed.
        bytes.append(char(*byte));
    }
    return bytes;
}

// Folds an absent key and a null value into none, so callers need not tell them apart. An empty
// text counts as present.
std::optional<QVariant> MkCloudMessageFields::present(const QString &key) const
{
    const auto found = m_message.constFind(key);
    if (found == m_message.constEnd() || found->isNull()) {
        return std::nullopt;
    }
    return *found;
}

// Always throws, which is why callers that return a value can end with this call.
void MkCloudMessageFields::missing(const QString &key) const
{
    throw MkFormatException(QStringLiteral("Cloud message field \"") + key + QStringLiteral("\" of ")
                            + QLatin1String(m_record) + QStringLiteral(" is missing."));
}

void MkCloudMessageFields::wrongType(const QString &key) const
{
    throw MkFormatException(QStringLiteral("Cloud message field \"") + key + QStringLiteral("\" of ")
                            + QLatin1String(m_record) + QStringLiteral(" has the wrong type."));
}

// Picks the most specific text: the caller's own failure if it is not empty, then "names no known
// value" when the key holds something, otherwise the missing-field error.
void MkCloudMessageFields::failWith(const QString &key, const QString &failure) const
{
    if (!failure.isEmpty()) {
        throw MkFormatException(failure);
    }
    if (present(key)) {
        throw MkFormatException(QStringLiteral("Cloud message field \"") + key
                                + QStringLiteral("\" of ") + QLatin1String(m_record)
                                + QStringLiteral(" names no known value."));
    }
    missing(key);
}

// A value of another type already throws inside optionalText, so reaching missing() means the key
// is absent or null. An empty text passes.
QString MkCloudMessageFields::requiredText(const QString &key) const
{
    if (const std::optional<QString> text = optionalText(key)) {
        return *text;
    }
    missing(key);
}

std::optional<QString> MkCloudMessageFields::optionalText(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::QString) {
        wrongType(key);
    }
    return value->toString();
}

// Does not throw: anything but a real boolean true is false, including the integer 1 and the text
// "true". Use optionalFlag where a wrong type must be refused.
bool MkCloudMessageFields::flag(const QString &key) const
{
    const auto found = m_message.constFind(key);
    return found != m_message.constEnd() && found->typeId() == QMetaType::Bool && found->toBool();
}

std::optional<bool> MkCloudMessageFields::optionalFlag(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::Bool) {
        wrongType(key);
    }
    return value->toBool();
}

qint64 MkCloudMessageFields::requiredInteger(const QString &key) const
{
    if (const std::optional<qint64> number = optionalInteger(key)) {
        return *number;
    }
    missing(key);
}

// An unsigned value too large for qint64 is reported as a wrong type, like a double or a text.
std::optional<qint64> MkCloudMessageFields::optionalInteger(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<qint64> number = mkCloudMessageInteger(*value);
    if (!number) {
        wrongType(key);
    }
    return number;
}

MkDateTime MkCloudMessageFields::requiredUtcTime(const QString &key) const
{
    const QString text = requiredText(key);
    const std::optional<MkDateTime> time = MkDateTime::parseIso8601(text);
    if (!time) {
        throw MkFormatException(QStringLiteral("Cloud message field \"") + key
                                + QStringLiteral("\" of ") + QLatin1String(m_record)
                                + QStringLiteral(" is not an ISO-8601 time: ") + text);
    }
    // A time with an offset is normalised, so 12:00+02:00 is returned as 10:00 UTC.
    return time->toUtc();
}

// Lenient about the content only: a text that does not parse gives none, while a value that is not
// text still throws through optionalText.
std::optional<MkDateTime> MkCloudMessageFields::lenientTime(const QString &key) const
{
    const std::optional<QString> text = optionalText(key);
    return text ? MkDateTime::parseIso8601(*text) : std::nullopt;
}

std::optional<MkDateTime> MkCloudMessageFields::lenientUtcTime(const QString &key) const
{
    const std::optional<MkDateTime> time = lenientTime(key);
    return time ? std::optional<MkDateTime>(time->toUtc()) : std::nullopt;
}

QByteArray MkCloudMessageFields::requiredBytes(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        missing(key);
    }
    const std::optional<QByteArray> bytes = mkCloudMessageBytes(*value);
    if (!bytes) {
        wrongType(key);
    }
    return *bytes;
}

QVariantMap MkCloudMessageFields::requiredMap(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value) {
        missing(key);
    }
    if (value->typeId() != QMetaType::QVariantMap) {
        wrongType(key);
    }
    return value->toMap();
}

// Here a value of another type counts as absent, where requiredMap would throw.
std::optional<QVariantMap> MkCloudMessageFields::mapOrNone(const QString &key) const
{
    const std::optional<QVariant> value = present(key);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value->toMap();
}

QVariantList MkCloudMessageFields::list(const QString &key) const
{
    const auto found = m_message.constFind(key);
    if (found == m_message.constEnd() || found->typeId() != QMetaType::QVariantList) {
        return {};
    }
    return found->toList();
}

// Elements that are not text are skipped, so "a", 1, "b" gives "a", "b"; positions in the result
// need not match those in the message.
QStringList MkCloudMessageFields::texts(const QString &key) const
{
    QStringList found;
    for (const QVariant &element : list(key)) {
        if (element.typeId() == QMetaType::QString) {
            found.append(element.toString());
        }
    }
    return found;
}

QVariant mkCloudMessageValue(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// The cast stores the number as a LongLong, one of the types that mkCloudMessageInteger accepts
// when the message is read.
QVariant mkCloudMessageValue(const std::optional<qint64> &number)
{
    return number ? QVariant(qlonglong(*number)) : QVariant();
}

QVariant mkCloudMessageValue(const std::optional<bool> &flag)
{
    return flag ? QVariant(*flag) : QVariant();
}

QString mkCloudUtcText(const MkDateTime &time)
{
    return time.toUtc().toIso8601String();
}

QVariant mkCloudUtcTextOrNull(const std::optional<MkDateTime> &time)
{
    return time ? QVariant(mkCloudUtcText(*time)) : QVariant();
}

namespace {

// Recurses through maps and lists. An invalid QVariant, the form of an empty optional, becomes
// JSON null.
MkJson jsonFromMessageValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        // Starting from an explicit object makes an empty map come out as {} and not null; the
        // array below does the same for an empty list.
        MkJson object = MkJson::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            object[it.key().toStdString()] = jsonFromMessageValue(it.value());
        }
        return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        MkJson array = MkJson::array();
        for (const QVariant &element : value.toList()) {
            array.push_back(jsonFromMessageValue(element));
        }
        return array;
    }
    default:
        // Integer types share this branch. Whatever is not an integer in the qint64 range falls
        // through to its text form, so the unsigned 9223372036854775808 is written as a string.
        if (const std::optional<qint64> number = mkCloudMessageInteger(value)) {
            return *number;
        }
        return value.toString().toStdString();
    }
}

QVariant messageValueFromJson(const MkJson &value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // Must come before is_number(), which is also true for integers: 7 has to arrive as an
    // integer, since optionalInteger refuses a double.
    if (value.is_number_integer()) {
        return QVariant::fromValue(value.get<qint64>());
    }
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_array()) {
        QVariantList list;
        for (const MkJson &element : value) {
            list.append(messageValueFromJson(element));
        }
        return list;
    }
    // Parsed text leaves only objects at this point, the other kinds having returned above.
    QVariantMap map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        map.insert(QString::fromStdString(it.key()), messageValueFromJson(it.value()));
    }
    return map;
}

} // namespace

QString mkCloudMessageJsonText(const QVariantMap &message)
{
    return QString::fromUtf8(mkJsonCompact(jsonFromMessageValue(message)));
}

QVariantMap mkCloudMessageFromJsonText(const QString &text, const QString &what)
{
    const MkJson parsed = mkJsonParse(text, what);
    // Checked before the conversion because toMap() on a list or a scalar would yield an empty
    // map, and the bad input would pass as a message without fields.
    if (!parsed.is_object()) {
        throw MkFormatException(QStringLiteral("%1 must be a JSON object.").arg(what));
    }
    return messageValueFromJson(parsed).toMap();
}
