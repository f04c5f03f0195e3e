/*
 * Feeds begin and end timing texts to TimingParser::parse and compares the resulting list of
 * conditions with an expected one. The helpers build the expected syncbase and event conditions
 * and turn lists into text for failure messages. Offsets are compared in microseconds, and the
 * order of the list counts.
 */
#include "pictavia/src/animation/smil/mk_timing_parser.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

constexpr SmilDuration kTimingSecond = kSmilMicrosecondsPerSecond;

SyncbaseCondition timingSyncbase(const char *id, SyncbaseType type, SmilDuration offset = 0,
                                 std::optional<int> repeat = std::nullopt)
{
    return SyncbaseCondition{QString::fromLatin1(id), type, offset, repeat};
}

// A null target becomes an unset optional rather than an empty string, which is how an event
// without an element id is expected.
EventCondition timingEvent(const char *name, SmilDuration offset = 0, const char *target = nullptr)
{
    return EventCondition{QString::fromLatin1(name), offset,
                          target ? std::optional<QString>(QString::fromLatin1(target)) : std::nullopt};
}

// Used for failure output alone; the comparison itself works on the conditions.
QString timingConditionsText(const QList<TimingCondition> &conditions)
{
    QStringList texts;
    for (const TimingCondition &condition : conditions) {
        texts.append(toString(condition));
    }
    return QLatin1Char('[') + texts.join(QStringLiteral("; ")) + QLatin1Char(']');
}

} // namespace

TEST(TimingParser, ReadsEveryKindOfItemAndDropsWhatFitsNone)
{
    struct Case
    {
        const char *text;
        QList<TimingCondition> expected;
    };
    // Spacing and hyphens are the subtle part. A space may follow the sign but not precede it, so
    // "a.begin+ 2s" is read and "a.begin + 2s" is dropped. A hyphen inside an id stays there,
    // while one after the event name starts the offset: "my-button.click-1s" is a click on
    // "my-button" at -1 s. A repeat number that does not fit an int drops the item.
    const Case cases[] = {
        // Offsets; seconds are the default unit.
        {"2s", {OffsetCondition{2 * kTimingSecond}}},
        {"500ms", {OffsetCondition{500'000}}},
        {"1.5min", {OffsetCondition{90 * kTimingSecond}}},
        {"2h", {OffsetCondition{7'200 * kTimingSecond}}},
        {"3", {OffsetCondition{3 * kTimingSecond}}},
        {" .5s ", {OffsetCondition{500'000}}},
        {"2.5ms", {OffsetCondition{2'500}}},
        // No sign, exponent or clock value on a plain offset.
        {"-1s", {}},
        {"+1s", {}},
        {"1e3ms", {}},
        {"0:02", {}},
        {"1.2.3s", {}},
        {".", {}},
        {"2 s", {}},
        // The keyword, in lower case only.
        {"indefinite; 2s", {IndefiniteCondition::instance, OffsetCondition{2 * kTimingSecond}}},
        {"Indefinite", {}},
        // Syncbases.
        {"a.end-0.5s", {timingSyncbase("a", SyncbaseType::end, -500'000)}},
        {"a.begin+oops", {timingSyncbase("a", SyncbaseType::begin)}},
        {"a.begin+ 2s", {timingSyncbase("a", SyncbaseType::begin, 2 * kTimingSecond)}},
        {"a.begin + 2s", {}},
        {"a.begin 2s", {}},
        {"a.repeat(3)", {timingSyncbase("a", SyncbaseType::repeat, 0, 3)}},
        {"a.repeat", {timingSyncbase("a", SyncbaseType::repeat)}},
        {"a.repeatEvent(2)", {timingSyncbase("a", SyncbaseType::repeat, 0, 2)}},
        {"a.beginEvent", {timingSyncbase("a", SyncbaseType::begin)}},
        {"a.endEvent+1s", {timingSyncbase("a", SyncbaseType::end, kTimingSecond)}},
        {"my_anim-2.end", {timingSyncbase("my_anim-2", SyncbaseType::end)}},
        {"x.y.begin", {}},
        {"a.endless", {}},
        {"a.repeat(99999999999)", {}},
        // Events.
        {"click", {timingEvent("click")}},
        {"btn.click+1s", {timingEvent("click", kTimingSecond, "btn")}},
        {"mouseover-0.2s", {timingEvent("mouseover", -200'000)}},
        {"my-button.click", {timingEvent("click", 0, "my-button")}},
        {"my-button.click-1s", {timingEvent("click", -kTimingSecond, "my-button")}},
        {"repeatEvent", {timingEvent("repeatEvent")}},
        {"focusin+oops", {timingEvent("focusin")}},
        {"a.b.click", {}},
        {"keypress", {}},
        {"accessKey(a)", {}},
        {"wallclock(2024-01-01)", {}},
        // Lists.
        {"", {}},
        {" ;; ; ", {}},
        {"click; click", {timingEvent("click"), timingEvent("click")}},
        {"1s;bogus;a.end", {OffsetCondition{kTimingSecond}, timingSyncbase("a", SyncbaseType::end)}},
    };
    for (const Case &each : cases) {
        const QList<TimingCondition> parsed = TimingParser::parse(QString::fromLatin1(each.text));
        // Both lists are printed because the input alone would not show which part was misread.
        EXPECT_EQ(parsed, each.expected)
            << each.text << " gave " << timingConditionsText(parsed).toStdString() << ", expected "
            << timingConditionsText(each.expected).toStdString();
    }
}

TEST(TimingParser, AnOffsetTooLargeToCountIsTheIndefiniteTime)
{
    // This many hours is about 3.6e29 microseconds, more than 64 bits can count, so the result is
    // pinned to the indefinite time instead of wrapping round.
    EXPECT_EQ(TimingParser::parse(QStringLiteral("99999999999999999999h")),
              QList<TimingCondition>{OffsetCondition{kSmilIndefiniteTime}});
    // The sign is applied to the pinned value, so a huge negative offset becomes the negated
    // indefinite time.
    EXPECT_EQ(TimingParser::parse(QStringLiteral("a.begin-99999999999999999999h")),
              QList<TimingCondition>{timingSyncbase("a", SyncbaseType::begin, -kSmilIndefiniteTime)});
}
