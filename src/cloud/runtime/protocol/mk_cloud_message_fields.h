#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Reads the fields of one message map by the rules that every worker message follows: a
// boolean is true only for the boolean true; a required value that is missing, null or of the
// wrong type raises MkFormatException, and so does an optional value of the wrong type, while a
// missing or null optional value is none. `record` names the record in error texts.
class MkCloudMessageFields
{
public:
    MkCloudMessageFields(const QVariantMap &message, const char *record)
        : m_message(message), m_record(record)
    {
    }

    const QVariantMap &message() const { return m_message; }

    QString requiredText(const QString &key) const;
    std::optional<QString> optionalText(const QString &key) const;
    // A missing or null value gives the empty text.
    QString textOrEmpty(const QString &key) const { return optionalText(key).value_or(QString()); }
    // Checked to be text or absent; the value itself is not kept.
    void checkOptionalText(const QString &key) const { (void)optionalText(key); }

    bool flag(const QString &key) const;
    // True, false or none as given: a value that is not a boolean raises.
    std::optional<bool> optionalFlag(const QString &key) const;

    qint64 requiredInteger(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;

    // Valid ISO-8601 text, converted to UTC.
    MkDateTime requiredUtcTime(const QString &key) const;
    // Text that does not parse gives none; the time is kept in its zone.
    std::optional<MkDateTime> lenientTime(const QString &key) const;
    std::optional<MkDateTime> lenientUtcTime(const QString &key) const;

    // A byte string, or a list of integers 0 to 255 in its place.
    QByteArray requiredBytes(const QString &key) const;

    QVariantMap requiredMap(const QString &key) const;
    // Here a value that is not a map gives none, as the records that allow it say.
    std::optional<QVariantMap> mapOrNone(const QString &key) const;
    // A missing value, or one that is not a list, gives an empty list.
    QVariantList list(const QString &key) const;
    // The text elements of the list; others are skipped.
    QStringList texts(const QString &key) const;

    // The records decoded from the map elements of the list; other elements are skipped.
    template <typename Record>
    QList<Record> records(const QString &key) const
    {
        QList<Record> decoded;
        for (const QVariant &element : list(key)) {
            if (element.typeId() == QMetaType::QVariantMap) {
                decoded.append(Record::fromMessage(element.toMap()));
            }
        }
        return decoded;
    }

    // A missing, null or unknown name gives `fallback`; a value that is not text raises.
    template <MkCloudNamedEnum E>
    E enumOr(const QString &key, E fallback) const
    {
        return fromCode(textOrEmpty(key), fallback);
    }
    // A missing or unknown name raises MkFormatException with `failure`, or with the usual
    // missing-field text when `failure` is empty.
    template <MkCloudNamedEnum E>
    E requiredEnum(const QString &key, const QString &failure = {}) const
    {
        const std::optional<QString> code = optionalText(key);
        if (const std::optional<E> value = code ? mkCloudEnumFromCode<E>(*code) : std::nullopt) {
            return *value;
        }
        failWith(key, failure);
    }

private:
    // The present, non-null value, or none.
    std::optional<QVariant> present(const QString &key) const;
    [[noreturn]] void missing(const QString &key) const;
    [[noreturn]] void wrongType(const QString &key) const;
    [[noreturn]] void failWith(const QString &key, const QString &failure) const;

    const QVariantMap &m_message;
    const char *m_record;
};

// Value forms of the encoders: null for none.
QVariant mkCloudMessageValue(const std::optional<QString> &text);
QVariant mkCloudMessageValue(const std::optional<qint64> &number);
QVariant mkCloudMessageValue(const std::optional<bool> &flag);
// UTC text of the time: milliseconds, microseconds only when not zero, and a final Z.
QString mkCloudUtcText(const MkDateTime &time);
QVariant mkCloudUtcTextOrNull(const std::optional<MkDateTime> &time);

// A list of encoded records.
template <typename Record>
QVariantList mkCloudMessageList(const QList<Record> &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const Record &record : records) {
        list.append(record.toMessage());
    }
    return list;
}

// A message integer of any of the integer types that a QVariant may hold; none for anything
// else (a floating-point number included).
std::optional<qint64> mkCloudMessageInteger(const QVariant &value);
// A message number (integer or floating-point) as a double; none for anything else.
std::optional<double> mkCloudMessageNumber(const QVariant &value);
// A byte string, or a list of integers 0 to 255 converted; none for anything else.
std::optional<QByteArray> mkCloudMessageBytes(const QVariant &value);

// Compact JSON text of a message map, and back: MkFormatException (naming `what`) for text that
// is not a JSON object.
QString mkCloudMessageJsonText(const QVariantMap &message);
QVariantMap mkCloudMessageFromJsonText(const QString &text, const QString &what);
