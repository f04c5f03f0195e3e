#pragma once

#include "pictavia/src/animation/smil/mk_smil_enums.h"
#include "pictavia/src/animation/smil/mk_smil_time.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <variant>

// The entries of a `begin` or `end` list. Each kind is an immutable value; two conditions are
// equal when they are of one kind with equal fields, and equal conditions hash alike.

// A plain clock offset.
struct OffsetCondition
{
    SmilDuration offset = 0;

    // "OffsetCondition(1ms)": whole milliseconds, truncated.
    QString toString() const;
    bool operator==(const OffsetCondition &) const = default;
};

// The begin, end or repeat (of iteration `repeat` when given) of the animation `id`, shifted by
// a signed offset.
struct SyncbaseCondition
{
    QString id;
    SyncbaseType type = SyncbaseType::begin;
    SmilDuration offset = 0;
    std::optional<int> repeat;

    // "SyncbaseCondition(id: a, type: SyncbaseType.repeat, repeat: 2, offset: 1000ms)"; repeat and
    // offset only when given and not zero.
    QString toString() const;
    bool operator==(const SyncbaseCondition &) const = default;
};

// An event such as a click, on the element `targetId` when given, shifted by a signed offset.
struct EventCondition
{
    QString eventName;
    SmilDuration offset = 0;
    std::optional<QString> targetId;

    // "EventCondition(click, offset: 0:00:01.000000)".
    QString toString() const;
    bool operator==(const EventCondition &) const = default;
};

// The keyword "indefinite".
struct IndefiniteCondition
{
    static const IndefiniteCondition instance;

    // "IndefiniteCondition()".
    QString toString() const;
    bool operator==(const IndefiniteCondition &) const = default;
};

using TimingCondition =
    std::variant<OffsetCondition, SyncbaseCondition, EventCondition, IndefiniteCondition>;

QString toString(const TimingCondition &condition);

std::size_t qHash(const OffsetCondition &condition, std::size_t seed = 0);
std::size_t qHash(const SyncbaseCondition &condition, std::size_t seed = 0);
std::size_t qHash(const EventCondition &condition, std::size_t seed = 0);
std::size_t qHash(const IndefiniteCondition &condition, std::size_t seed = 0);
std::size_t qHash(const TimingCondition &condition, std::size_t seed = 0);
