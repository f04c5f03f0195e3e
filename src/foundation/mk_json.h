#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The one JSON layer. `ordered_json` keeps key order as written and keeps 3 (integer) apart from
// 3.0 (double), both of which the stored formats rely on.
using MkJson = nlohmann::ordered_json;
// Its members are compiled once, in mk_json.cpp, rather than in every unit that reads or writes
// JSON.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

// Containers nested deeper than this are refused by the parser. Copying, comparing and writing a
// value recurse once per level, so a hostile file nested tens of thousands of levels deep would
// overflow the stack long after it parsed; no stored format comes anywhere near this depth.
inline constexpr int kMkJsonMaxDepth = 512;

// Parses UTF-8 JSON text; malformed text, and containers nested deeper than kMkJsonMaxDepth,
// raise MkFormatException with `what` in its message.
MkJson mkJsonParse(const QByteArray &utf8, const QString &what = QStringLiteral("JSON"));
MkJson mkJsonParse(const QString &text, const QString &what = QStringLiteral("JSON"));

// Writes with a 2-space indent (none when indent < 0), non-ASCII kept as UTF-8, and a final line
// feed when asked. Invalid UTF-16 in strings is replaced rather than thrown.
QByteArray mkJsonDump(const MkJson &value, int indent = 2, bool finalLineFeed = true);
// The compact canonical text (no spaces), used where a digest is taken over JSON.
QByteArray mkJsonCompact(const MkJson &value);

MkJson mkJsonFromString(const QString &text);
MkJson mkJsonFromStringList(const QStringList &list);

// Typed readers that fall back key by key: a missing key or a value of another shape gives none.
// An integer is a JSON integer only (3.0 is not an integer); a double accepts either form.
std::optional<QString> mkJsonString(const MkJson &object, const char *key);
std::optional<qint64> mkJsonInteger(const MkJson &object, const char *key);
std::optional<double> mkJsonNumber(const MkJson &object, const char *key);
std::optional<bool> mkJsonBool(const MkJson &object, const char *key);
const MkJson *mkJsonObject(const MkJson &object, const char *key);
const MkJson *mkJsonArray(const MkJson &object, const char *key);
// A list of strings; elements of other shapes are skipped. None when the key is not an array.
std::optional<QStringList> mkJsonStringList(const MkJson &object, const char *key);

// The same on a value rather than a key.
std::optional<QString> mkJsonAsString(const MkJson &value);
std::optional<qint64> mkJsonAsInteger(const MkJson &value);
std::optional<double> mkJsonAsNumber(const MkJson &value);
