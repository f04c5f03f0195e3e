/*
 * Maps hot keys between logical key ids, physical usage codes and JSON. Characters and named keys
 * share one id space without overlap, because named ids start above the last Unicode code point.
 * Both the JSON reader and the registration services rely on logicalKeyId to decide whether a hot
 * key names a usable key.
 */
#include "platform/global_hot_keys/mk_hot_key.h"

#include <array>
#include <utility>

namespace {

// Upper bound for namedKeyOfKeyId, so pageDown has to stay the last enumerator. Reordering the
// enumerators would change the ids that toJson writes.
constexpr qint64 kLastNamedKey = qint64(MkNamedKey::pageDown);

// The keyboard page's usages of the named keys.
constexpr std::array<std::pair<MkNamedKey, int>, 24> kNamedKeyUsages{{
    {MkNamedKey::f1, 0x3A},    {MkNamedKey::f2, 0x3B},     {MkNamedKey::f3, 0x3C},
    {MkNamedKey::f4, 0x3D},    {MkNamedKey::f5, 0x3E},     {MkNamedKey::f6, 0x3F},
    {MkNamedKey::f7, 0x40},    {MkNamedKey::f8, 0x41},     {MkNamedKey::f9, 0x42},
    {MkNamedKey::f10, 0x43},   {MkNamedKey::f11, 0x44},    {MkNamedKey::f12, 0x45},
    {MkNamedKey::space, 0x2C}, {MkNamedKey::enter, 0x28},  {MkNamedKey::tab, 0x2B},
    {MkNamedKey::escape, 0x29}, {MkNamedKey::left, 0x50},  {MkNamedKey::up, 0x52},
    {MkNamedKey::right, 0x4F}, {MkNamedKey::down, 0x51},   {MkNamedKey::home, 0x4A},
    {MkNamedKey::end, 0x4D},   {MkNamedKey::pageUp, 0x4B}, {MkNamedKey::pageDown, 0x4E},
}};

// These names are what JSON holds; modifierOfCode and toCode both search this table, so the two
// directions agree.
constexpr std::array<std::pair<MkHotKeyModifier, const char *>, 6> kModifierCodes{{
    {MkHotKeyModifier::alt, "alt"},
    {MkHotKeyModifier::capsLock, "capsLock"},
    {MkHotKeyModifier::control, "control"},
    {MkHotKeyModifier::fn, "fn"},
    {MkHotKeyModifier::meta, "meta"},
    {MkHotKeyModifier::shift, "shift"},
}};

std::optional<MkHotKeyModifier> modifierOfCode(const std::string &code)
{
    for (const auto &[modifier, name] : kModifierCodes) {
        if (code == name) {
            return modifier;
        }
    }
    return std::nullopt;
}

bool isValidKeyId(qint64 keyId)
{
    return MkHotKey::characterOfKeyId(keyId) || MkHotKey::namedKeyOfKeyId(keyId);
}

} // namespace

QString toCode(MkHotKeyModifier modifier)
{
    for (const auto &[candidate, name] : kModifierCodes) {
        if (candidate == modifier) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// Example: 109 gives "m", while 77 ("M") gives none because its lower case differs. Space (0x20)
// is refused too, as it has an id among the named keys.
std::optional<char32_t> MkHotKey::characterOfKeyId(qint64 keyId)
{
    // Printable, not a surrogate, and already lower case: "M" has no id of its own.
    if (keyId <= 0x20 || keyId > 0x10FFFF || (keyId >= 0x7F && keyId < 0xA0) ||
        (keyId >= 0xD800 && keyId <= 0xDFFF)) {
        return std::nullopt;
    }
    const auto character = char32_t(keyId);
    if (!QChar::isPrint(character) || QChar::toLower(character) != character) {
        return std::nullopt;
    }
    return character;
}

// Ids run from kNamedKeyBase for f1 to kNamedKeyBase + 23 for pageDown; the range check keeps the
// cast within the enumerators.
std::optional<MkNamedKey> MkHotKey::namedKeyOfKeyId(qint64 keyId)
{
    if (keyId < kNamedKeyBase || keyId > kNamedKeyBase + kLastNamedKey) {
        return std::nullopt;
    }
    return MkNamedKey(keyId - kNamedKeyBase);
}

// Example: 458768 less the page's 458752 is 0x10; that is 12 past 0x04, so the result is 'a' + 12
// = 109, "m". The letters follow the US layout, whatever layout is active. A code from another
// page falls outside every range and gives none.
std::optional<qint64> MkHotKey::keyIdOfUsageCode(qint64 usageCode)
{
    const qint64 usage = usageCode - kUsagePage;
    if (usage >= 0x04 && usage <= 0x1D) {
        return qint64('a' + (usage - 0x04));
    }
    if (usage >= 0x1E && usage <= 0x26) {
        return qint64('1' + (usage - 0x1E));
    }
    // The usage page puts 0 after 9, so it does not fit the run that starts at '1'.
    if (usage == 0x27) {
        return qint64('0');
    }
    for (const auto &[key, keyUsage] : kNamedKeyUsages) {
        if (keyUsage == usage) {
            return namedKeyId(key);
        }
    }
    return std::nullopt;
}

std::optional<qint64> MkHotKey::logicalKeyId() const
{
    // A set key id decides alone: when it is invalid, the usage code is not tried.
    if (keyId) {
        return isValidKeyId(*keyId) ? keyId : std::nullopt;
    }
    return usageCode ? keyIdOfUsageCode(*usageCode) : std::nullopt;
}

// A value with neither key id nor usage code gets an empty "key" object, which fromJson refuses.
// With both set, just the key id is written.
MkJson MkHotKey::toJson() const
{
    MkJson key = MkJson::object();
    if (keyId) {
        key["keyId"] = *keyId;
    } else if (usageCode) {
        key["usageCode"] = *usageCode;
    }
    MkJson json = MkJson::object();
    json["identifier"] = identifier.toStdString();
    json["key"] = std::move(key);
    // An empty list is written as [] and an absent one as null, so the two stay distinct when read
    // back.
    if (modifiers) {
        MkJson list = MkJson::array();
        for (const MkHotKeyModifier modifier : *modifiers) {
            list.push_back(toCode(modifier).toStdString());
        }
        json["modifiers"] = std::move(list);
    } else {
        json["modifiers"] = nullptr;
    }
    json["scope"] = scope == MkHotKeyScope::system ? "system" : "inapp";
    return json;
}

// One bad part rejects the whole value; no partly filled hot key is returned.
std::optional<MkHotKey> MkHotKey::fromJson(const MkJson &json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    MkHotKey hotKey;
    const std::optional<QString> identifier = mkJsonString(json, "identifier");
    const std::optional<QString> scope = mkJsonString(json, "scope");
    const MkJson *key = mkJsonObject(json, "key");
    if (!identifier || !scope || key == nullptr) {
        return std::nullopt;
    }
    hotKey.identifier = *identifier;
    if (*scope == QLatin1String("system")) {
        hotKey.scope = MkHotKeyScope::system;
    } else if (*scope == QLatin1String("inapp")) {
        hotKey.scope = MkHotKeyScope::inapp;
    } else {
        return std::nullopt;
    }
    hotKey.keyId = mkJsonInteger(*key, "keyId");
    hotKey.usageCode = mkJsonInteger(*key, "usageCode");
    // Equal has_value results mean that both or neither were given, and either case is refused.
    // The second test drops ids and codes that stand for no key.
    if (hotKey.keyId.has_value() == hotKey.usageCode.has_value() || !hotKey.logicalKeyId()) {
        return std::nullopt;
    }
    const auto modifiers = json.find("modifiers");
    // A missing "modifiers" entry reads the same as null.
    if (modifiers != json.end() && !modifiers->is_null()) {
        if (!modifiers->is_array()) {
            return std::nullopt;
        }
        QList<MkHotKeyModifier> list;
        for (const MkJson &entry : *modifiers) {
            const std::optional<MkHotKeyModifier> modifier =
                entry.is_string() ? modifierOfCode(entry.get<std::string>()) : std::nullopt;
            if (!modifier) {
                return std::nullopt;
            }
            // Repeated modifiers collapse into the first one, so ["shift", "alt", "shift"] gives
            // shift, alt.
            if (!list.contains(*modifier)) {
                list.append(*modifier);
            }
        }
        hotKey.modifiers = std::move(list);
    }
    return hotKey;
}
