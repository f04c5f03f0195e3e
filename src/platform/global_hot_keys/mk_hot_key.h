#pragma once

#include "foundation/mk_json.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

enum class MkHotKeyModifier { alt, capsLock, control, fn, meta, shift };

enum class MkHotKeyScope {
    system, // from anywhere in the system
    inapp,  // only while one of the program's windows is active
};

// A key named for the hot-key service; the tables are this layer's own. A printable key is its
// lower-case character's code point (109 for "m"); the named keys have fixed ids from
// kNamedKeyBase on.
enum class MkNamedKey {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    space, enter, tab, escape, left, up, right, down, home, end, pageUp, pageDown,
};

// One hot key: its identifier, a logical key (`keyId`) or a physical key (`usageCode`, the USB
// keyboard page's 0x00070000 plus the usage: 458768 for M), modifiers and scope. Exactly one of
// `keyId` and `usageCode` is set in a value that fromJson gives.
struct MkHotKey
{
    static constexpr qint64 kNamedKeyBase = 0x1'0000'0000;
    static constexpr qint64 kUsagePage = 0x0007'0000;

    QString identifier;
    std::optional<qint64> keyId;
    std::optional<qint64> usageCode;
    // None is stored as null: no modifiers.
    std::optional<QList<MkHotKeyModifier>> modifiers;
    MkHotKeyScope scope = MkHotKeyScope::system;

    bool operator==(const MkHotKey &) const = default;

    static qint64 namedKeyId(MkNamedKey key) { return kNamedKeyBase + qint64(key); }
    // The logical key that a key id or usage code stands for: its character (lower case) or its
    // named key; none for an id or code outside the tables.
    static std::optional<char32_t> characterOfKeyId(qint64 keyId);
    static std::optional<MkNamedKey> namedKeyOfKeyId(qint64 keyId);
    static std::optional<qint64> keyIdOfUsageCode(qint64 usageCode);
    // The logical key of this hot key, whichever way it is given; none when it names no key.
    std::optional<qint64> logicalKeyId() const;
    bool hasModifier(MkHotKeyModifier modifier) const
    {
        return modifiers && modifiers->contains(modifier);
    }

    // {"identifier": ..., "key": {"keyId": n} or {"usageCode": n}, "modifiers": [...] or null,
    //  "scope": "system" or "inapp"}.
    MkJson toJson() const;
    // None for anything that is not that form or names a key outside the tables.
    static std::optional<MkHotKey> fromJson(const MkJson &json);
};

QString toCode(MkHotKeyModifier modifier);
