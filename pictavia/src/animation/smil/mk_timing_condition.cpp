/*
 * Prints the conditions of begin and end lists and hashes them for use as keys. The overloads for
 * the variant visit the kind it holds and hand over to that kind's own function. The hashes take
 * in the same fields that equality compares, so a field that leaves the comparison must leave the
 * hash too.
 */
#include "pictavia/src/animation/smil/mk_timing_condition.h"

#include <QHashFunctions>

const IndefiniteCondition IndefiniteCondition::instance{};

namespace {

// An offset of 1999 microseconds gives "1ms" and -1999 gives "-1ms"; less than a millisecond
// either way gives "0ms".
QString timingMillisecondsText(SmilDuration offset)
{
    // Integer division truncates towards zero, as the text form asks.
    return QString::number(offset / kSmilMicrosecondsPerMillisecond) + QStringLiteral("ms");
}

} // namespace

QString OffsetCondition::toString() const
{
    return QStringLiteral("OffsetCondition(") + timingMillisecondsText(offset) + QLatin1Char(')');
}

QString SyncbaseCondition::toString() const
{
    // The leading :: is needed because the member toString hides the free function that names the
    // type.
    QString text = QStringLiteral("SyncbaseCondition(id: ") + id + QStringLiteral(", type: ")
                   + ::toString(type);
    if (repeat) {
        text += QStringLiteral(", repeat: ") + QString::number(*repeat);
    }
    if (offset != 0) {
        text += QStringLiteral(", offset: ") + timingMillisecondsText(offset);
    }
    return text + QLatin1Char(')');
}

QString EventCondition::toString() const
{
    // The target element is not printed, so clicks on two elements with the same offset read
    // alike.
    return QStringLiteral("EventCondition(") + eventName + QStringLiteral(", offset: ")
           + smilDurationText(offset) + QLatin1Char(')');
}

QString IndefiniteCondition::toString() const
{
    return QStringLiteral("IndefiniteCondition()");
}

QString toString(const TimingCondition &condition)
{
    return std::visit([](const auto &kind) { return kind.toString(); }, condition);
}

std::size_t qHash(const OffsetCondition &condition, std::size_t seed)
{
    return ::qHash(condition.offset, seed);
}

std::size_t qHash(const SyncbaseCondition &condition, std::size_t seed)
{
    // An absent repeat hashes apart from every repeat number.
    return qHashMulti(seed, condition.id, int(condition.type), condition.offset,
                      condition.repeat.has_value(), condition.repeat.value_or(0));
}

std::size_t qHash(const EventCondition &condition, std::size_t seed)
{
    // An absent target hashes apart from an empty one through has_value.
    return qHashMulti(seed, condition.eventName, condition.offset, condition.targetId.has_value(),
                      condition.targetId.value_or(QString()));
}

std::size_t qHash(const IndefiniteCondition &, std::size_t)
{
    // All values of this kind are equal, so a constant is enough.
    return 0;
}

std::size_t qHash(const TimingCondition &condition, std::size_t seed)
{
    // The kind takes part, so an offset and a syncbase of equal numbers rarely collide.
    return std::visit([&](const auto &kind) { return qHashMulti(seed, condition.index(), qHash(kind)); },
                      condition);
}
