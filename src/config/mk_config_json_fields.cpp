/*
 * Both readers look the key up once and settle absence and null before they test the type, so
 * callers can add a default with value_or, while a wrong type leaves through one shared throw
 * helper.
 */
#include "config/mk_config_json_fields.h"

#include "foundation/mk_exceptions.h"

namespace {

[[noreturn]] void throwTypeError(const char *key, const char *record, const char *expected)
{
    // Key "id" of record "workspace" gives: Invalid workspace field "id": expected a string or
    // null.
    throw MkFormatException(QStringLiteral("Invalid %1 field \"%2\": expected %3")
                                .arg(QLatin1String(record), QLatin1String(key),
                                     QLatin1String(expected)));
}

} // namespace

std::optional<QString> mkConfigStringOrNull(const MkJson &object, const char *key,
                                            const char *record)
{
    const auto found = object.find(key);
    // The end test comes first because an end iterator must not be dereferenced.
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throwTypeError(key, record, "a string or null");
    }
    return mkJsonAsString(*found);
}

std::optional<bool> mkConfigBoolOrNull(const MkJson &object, const char *key, const char *record)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // Nothing is converted: the number 1 or the string "true" raises too.
    if (!found->is_boolean()) {
        throwTypeError(key, record, "a boolean or null");
    }
    return found->get<bool>();
}
