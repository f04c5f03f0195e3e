/*
 * Converts typed node properties to QVariant and back, with an empty optional travelling as a null
 * QVariant.
 */
#pragma once

#include <QVariant>

#include <optional>

// Property values as the history carries them: a null QVariant for "none".
template <typename T>
QVariant mkNodeValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

template <typename T>
QVariant mkNodeValue(const T &value)
{
    return QVariant::fromValue(value);
}

template <typename T>
struct MkNodeValueReader
{
    static T read(const QVariant &value) { return value.value<T>(); }
};

// Partial specialisation is why reading goes through a struct: function templates cannot be
// partially specialised, and mkReadNodeValue needs a separate path for optionals.
template <typename T>
struct MkNodeValueReader<std::optional<T>>
{
    static std::optional<T> read(const QVariant &value)
    {
        if (value.isNull() || !value.isValid()) {
            return std::nullopt;
        }
        // Holds T, wrapped into the optional on return.
        return value.value<T>();
    }
};

template <typename T>
T mkReadNodeValue(const QVariant &value)
{
    return MkNodeValueReader<T>::read(value);
}
