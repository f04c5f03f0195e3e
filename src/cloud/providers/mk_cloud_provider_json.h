#pragma once

#include "foundation/mk_json.h"

#include <QString>

#include <optional>

// Readers of the provider services' JSON replies, whose members each have one type. A missing
// member or null gives none; a member of another type raises MkTypeException naming it, which the
// error translation passes on unchanged instead of taking it for damaged content. `object` that
// is no JSON object raises MkTypeException as well.

std::optional<QString> mkCloudJsonText(const MkJson &object, const char *key);
// A JSON integer; 3.0 is of another type.
std::optional<qint64> mkCloudJsonInteger(const MkJson &object, const char *key);
// An integer, or a number with a fraction truncated toward zero; out of range raises MkTypeException.
std::optional<qint64> mkCloudJsonWholeNumber(const MkJson &object, const char *key);
std::optional<bool> mkCloudJsonBool(const MkJson &object, const char *key);
const MkJson *mkCloudJsonObject(const MkJson &object, const char *key);
const MkJson *mkCloudJsonArray(const MkJson &object, const char *key);
