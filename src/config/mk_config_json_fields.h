#pragma once

#include "foundation/mk_json.h"

#include <QString>

#include <optional>

// Readers for configuration fields whose wrong JSON type makes the whole configuration
// unreadable (rather than falling back): they raise MkFormatException naming the record and key.
// A missing key or null gives none.
std::optional<QString> mkConfigStringOrNull(const MkJson &object, const char *key,
                                            const char *record);
std::optional<bool> mkConfigBoolOrNull(const MkJson &object, const char *key, const char *record);
