/*
 * Turns the text of a begin or end list into timing conditions. parse splits the text at
 * semicolons, and parseCondition tries the forms in a fixed order: the keyword, a reference to
 * another animation, a plain offset, then an event. Regular expressions both sort an item and
 * capture its pieces, and parseTimeValue reads the offsets, plain or signed. An item that fits no
 * form comes back empty and is skipped, while an unreadable offset behind a sign does not cost the
 * item its place.
 */
#include "pictavia/src/animation/smil/mk_timing_parser.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// "[+-].+" with ECMAScript's dot, which stops at line terminators.
QString timingSignedOffsetGroup()
{
    // The sign stays inside the capture because parseSignedOffset reads it from the first
    // character. The group is optional, so "a.end" matches with an empty capture.
    return QStringLiteral("([+-]") + QString::fromUtf16(kMkEcmaDot) + QStringLiteral("+)?");
}

// Has no anchors: it only tells that the item means another animation, and timingSyncbaseForm then
// checks the whole item.
const QRegularExpression &timingSyncbaseMention()
{
    static const QRegularExpression pattern(
        QStringLiteral("[a-zA-Z][a-zA-Z0-9_-]*\\.(begin|end|repeat|beginEvent|endEvent|repeatEvent)"));
    return pattern;
}

// The groups are the id, the kind, the iteration and the signed offset: "a.repeat(2)+1s" gives
// "a", "repeat(2)", "2" and "+1s".
const QRegularExpression &timingSyncbaseForm()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([a-zA-Z0-9_-]+)\\.(begin(?:Event)?|end(?:Event)?|repeat(?:Event)?(?:\\((\\d+)\\))?)")
        + timingSignedOffsetGroup() + QStringLiteral("\\z"));
    return pattern;
}

const QRegularExpression &timingEventForm()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(?:([a-zA-Z0-9_-]+)\\.)?([a-zA-Z]+)")
                                            + timingSignedOffsetGroup() + QStringLiteral("\\z"));
    return pattern;
}

// The comparison is case-sensitive. The last three names get here only without an id, since
// "a.endEvent" is taken as a syncbase first.
const QStringList &timingEventNames()
{
    static const QStringList names{
        QStringLiteral("click"),      QStringLiteral("mousedown"),  QStringLiteral("mouseup"),
        QStringLiteral("mouseover"),  QStringLiteral("mouseout"),   QStringLiteral("mousemove"),
        QStringLiteral("focus"),      QStringLiteral("blur"),       QStringLiteral("focusin"),
        QStringLiteral("focusout"),   QStringLiteral("activate"),   QStringLiteral("beginEvent"),
        QStringLiteral("endEvent"),   QStringLiteral("repeatEvent"),
    };
    return names;
}

} // namespace

QList<TimingCondition> TimingParser::parse(const QString &text)
{
    QList<TimingCondition> conditions;
    if (mkIsBlank(text)) {
        return conditions;
    }
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString item = mkTrim(piece);
        // Doubled or trailing semicolons leave empty pieces: "1s;;2s;" gives two conditions.
        if (item.isEmpty()) {
            continue;
        }
        if (std::optional<TimingCondition> condition = parseCondition(item)) {
            conditions.append(std::move(*condition));
        }
    }
    return conditions;
}

std::optional<TimingCondition> TimingParser::parseCondition(const QString &item)
{
    if (item == u"indefinite") {
        return IndefiniteCondition::instance;
    }
    // Must come before the event test, because "a.endEvent" fits the event form as well. The
    // choice is final: an item that mentions a syncbase but fails its full form is dropped, not
    // tried as an event.
    if (timingSyncbaseMention().match(item).hasMatch()) {
        return parseSyncbase(item);
    }
    if (std::optional<TimingCondition> offset = parseOffset(item)) {
        return offset;
    }
    if (isEventName(item)) {
        return parseEvent(item);
    }
    return std::nullopt;
}

std::optional<TimingCondition> TimingParser::parseSyncbase(const QString &item)
{
    const QRegularExpressionMatch match = timingSyncbaseForm().match(item);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    SyncbaseCondition condition;
    condition.id = match.captured(1);
    const QString kind = match.captured(2);
    // A prefix test covers both spellings, "begin" and "beginEvent".
    if (kind.startsWith(u"begin")) {
        condition.type = SyncbaseType::begin;
    } else if (kind.startsWith(u"end")) {
        condition.type = SyncbaseType::end;
    } else {
        condition.type = SyncbaseType::repeat;
        // A plain "a.repeat" leaves the iteration unset, which differs from "a.repeat(0)".
        if (match.hasCaptured(3)) {
            bool fits = false;
            const int repeat = match.captured(3).toInt(&fits);
            if (!fits) {
                // An iteration number past any count that can be reached names no iteration.
                return std::nullopt;
            }
            condition.repeat = repeat;
        }
    }
    condition.offset = parseSignedOffset(match.captured(4));
    return condition;
}

std::optional<TimingCondition> TimingParser::parseOffset(const QString &item)
{
    if (const std::optional<SmilDuration> offset = parseTimeValue(item)) {
        return OffsetCondition{*offset};
    }
    return std::nullopt;
}

std::optional<SmilDuration> TimingParser::parseTimeValue(const QString &text)
{
    // No sign is accepted here; parseSignedOffset strips it first. The pattern lets any mix of
    // digits and dots through, and svgReadDecimal decides whether it is a number.
    static const QRegularExpression pattern(QStringLiteral("\\A([\\d.]+)(ms|min|h|s)?\\z"));
    const QRegularExpressionMatch match = pattern.match(mkTrim(text));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<double> number = svgReadDecimal(match.captured(1));
    if (!number) {
        return std::nullopt;
    }
    const QString unit = match.captured(2);
    // Without a unit the number counts seconds. "1.5min" scales a factor of 60 seconds by 1.5,
    // which is 90 seconds.
    SmilDuration factor = kSmilMicrosecondsPerSecond;
    if (unit == u"ms") {
        factor = kSmilMicrosecondsPerMillisecond;
    } else if (unit == u"min") {
        factor = 60 * kSmilMicrosecondsPerSecond;
    } else if (unit == u"h") {
        factor = 3600 * kSmilMicrosecondsPerSecond;
    }
    return smilScaledDuration(factor, *number);
}

SmilDuration TimingParser::parseSignedOffset(const QString &signedText)
{
    if (signedText.isEmpty()) {
        return 0;
    }
    const bool negative = signedText.front() == u'-';
    // The text after the sign is trimmed, so "+ 1s" reads like "+1s"; "-0.5s" becomes minus 500000
    // microseconds.
    const std::optional<SmilDuration> magnitude = parseTimeValue(mkTrim(signedText.mid(1)));
    if (!magnitude) {
        return 0;
    }
    return negative ? -*magnitude : *magnitude;
}

bool TimingParser::isEventName(const QString &item)
{
    const QRegularExpressionMatch match = timingEventForm().match(item);
    // The form alone would accept any word, so the name has to be in the list too.
    return match.hasMatch() && timingEventNames().contains(match.captured(2));
}

std::optional<TimingCondition> TimingParser::parseEvent(const QString &item)
{
    const QRegularExpressionMatch match = timingEventForm().match(item);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    EventCondition condition;
    // Without an element the target stays unset rather than becoming an empty string.
    if (match.hasCaptured(1)) {
        condition.targetId = match.captured(1);
    }
    condition.eventName = match.captured(2);
    condition.offset = parseSignedOffset(match.captured(3));
    return condition;
}
