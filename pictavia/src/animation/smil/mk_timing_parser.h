#pragma once

#include "pictavia/src/animation/smil/mk_smil_time.h"
#include "pictavia/src/animation/smil/mk_timing_condition.h"

#include <QList>
#include <QString>

#include <optional>

// Reads the text of a SMIL begin or end attribute: offsets with a unit ("2s", "500ms", "1.5min",
// "2h", plain seconds "3"), another animation's begin, end or repeat ("a.end-0.5s",
// "a.repeat(2)"), DOM events ("click", "btn.click+1s") and "indefinite", separated by ";".
// Signs, exponents, clock values, wallclock and access keys are not part of it. Items that fit
// nothing are dropped; nothing fails.
class TimingParser
{
public:
    TimingParser() = delete;

    // The conditions in the order of the items; empty for a blank text.
    static QList<TimingCondition> parse(const QString &text);

private:
    static std::optional<TimingCondition> parseCondition(const QString &item);
    static std::optional<TimingCondition> parseSyncbase(const QString &item);
    static std::optional<TimingCondition> parseOffset(const QString &item);
    static std::optional<SmilDuration> parseTimeValue(const QString &text);
    static bool isEventName(const QString &item);
    static std::optional<TimingCondition> parseEvent(const QString &item);
    // A "+" or "-" and a time; a time that does not read is a zero offset.
    static SmilDuration parseSignedOffset(const QString &signedText);
};
