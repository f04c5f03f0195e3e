#pragma once

#include <QString>

#include <optional>

// A property's text as the style readers hand it over; none for a null pointer.
inline std::optional<QString> optionalText(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}
