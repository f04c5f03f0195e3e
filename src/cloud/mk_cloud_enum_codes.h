#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

// Enumerations of cloud messages and stored rows travel by the name of their value. Each such
// enumeration specialises MkCloudEnumNames with its names in declaration order; the helpers
// below then give its codes, so a name is written in one place only.
template <typename E>
struct MkCloudEnumNames;

template <typename E>
concept MkCloudNamedEnum = requires { MkCloudEnumNames<E>::names; };

template <MkCloudNamedEnum E>
QString toCode(E value)
{
    for (const auto &[candidate, name] : MkCloudEnumNames<E>::names) {
        if (candidate == value) {
            return QString::fromLatin1(name);
        }
    }
    return QString::fromLatin1(MkCloudEnumNames<E>::names.front().second);
}

// The value of exactly that name; none for any other text. Strict readers fail on none.
template <MkCloudNamedEnum E>
std::optional<E> mkCloudEnumFromCode(const QString &code)
{
    for (const auto &[value, name] : MkCloudEnumNames<E>::names) {
        if (code == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

template <MkCloudNamedEnum E>
E fromCode(const QString &code, E fallback)
{
    return mkCloudEnumFromCode<E>(code).value_or(fallback);
}
