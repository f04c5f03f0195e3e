/*
 * Pulls single typed members out of a parsed reply. Each reader goes through cloudJsonMember,
 * which settles the missing and null cases, then checks the JSON type before converting, so that a
 * mismatch is reported with the member's name. The object and list readers hand out pointers into
 * the caller's document, which must outlive them and stay unmodified.
 */
#include "cloud/providers/mk_cloud_provider_json.h"

#include "foundation/mk_type_exception.h"

#include <cmath>
#include <limits>

namespace {

// The member's value, or none when it is missing or null.
const MkJson *cloudJsonMember(const MkJson &object, const char *key)
{
    // find() on a list or text would simply report no match, so without this check a reply of the
    // wrong shape would pass as a missing member.
    if (!object.is_object()) {
        throw MkTypeException(
            QStringLiteral("The provider reply is not a JSON object where \"%1\" was expected.")
                .arg(QString::fromUtf8(key)));
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

[[noreturn]] void throwCloudJsonMistyped(const char *key, const char *type)
{
    throw MkTypeException(QStringLiteral("The provider reply member \"%1\" is not %2.")
                              .arg(QString::fromUtf8(key), QString::fromLatin1(type)));
}

} // namespace

std::optional<QString> mkCloudJsonText(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throwCloudJsonMistyped(key, "text");
    }
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<qint64> mkCloudJsonInteger(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    // is_number_integer() also holds for unsigned values. The parser stores -5 as signed, read
    // here, and 5 as unsigned, read below.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<qint64>();
    }
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<quint64>();
        // 9223372036854775807 still fits; one more falls through to the throw instead of wrapping
        // to a negative number.
        if (unsignedValue <= quint64(std::numeric_limits<qint64>::max())) {
            return qint64(unsignedValue);
        }
    }
    throwCloudJsonMistyped(key, "an integer");
}

std::optional<qint64> mkCloudJsonWholeNumber(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    if (value && value->is_number_float()) {
        const double whole = std::trunc(value->get<double>());
        // The bound lies just under 2^63, about 9.22e18, because casting a larger double or a NaN
        // is undefined. 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) {
            throw MkTypeException(QStringLiteral("The provider reply member \"%1\" is out of range.")
                                      .arg(QString::fromUtf8(key)));
        }
        return qint64(whole);
    }
    return mkCloudJsonInteger(object, key);
}

std::optional<bool> mkCloudJsonBool(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throwCloudJsonMistyped(key, "true or false");
    }
    return value->get<bool>();
}

const MkJson *mkCloudJsonObject(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    if (value && !value->is_object()) {
        throwCloudJsonMistyped(key, "an object");
    }
    return value;
}

const MkJson *mkCloudJsonArray(const MkJson &object, const char *key)
{
    const MkJson *value = cloudJsonMember(object, key);
    // An empty list passes and gives a non-null pointer, which keeps it distinct from a missing
    // one.
    if (value && !value->is_array()) {
        throwCloudJsonMistyped(key, "a list");
    }
    return value;
}
