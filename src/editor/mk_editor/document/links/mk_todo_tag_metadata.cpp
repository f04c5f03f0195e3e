#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/links/mk_todo_date.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <limits>

namespace {

using std::chrono::seconds;

constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 3600;
constexpr qint64 kSecondsPerDay = 86400;
// A reminder is subtracted from a due time that counts microseconds.
constexpr qint64 kMaxReminderSeconds = std::numeric_limits<qint64>::max() / 1'000'000;

// ECMAScript's \s inside a character class, for the patterns below.
QString whiteSpaceClassBody()
{
    // Strips the outer brackets so that the characters can join others inside a larger class, as
    // the negated one in fieldPattern does.
    const QString whiteSpaceClass = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
    return whiteSpaceClass.mid(1, whiteSpaceClass.size() - 2);
}

const QRegularExpression &fieldPattern()
{
    // A value starts at a character that is neither white space nor a comma and runs lazily to the
    // next comma or the end, leaving white space before that out. "due=2024-05-01 23:59 ,
    // remind=1h" gives "2024-05-01 23:59" and "1h"; in "due=,remind=1h" the empty due is skipped
    // and remind still matches.
    static const QRegularExpression pattern(
        QStringLiteral("(\\w+)%1*=%1*([^%2,][^,]*?)(?=%1*(?:,%1*|%1*\\z))")
            .arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass), whiteSpaceClassBody()));
    return pattern;
}

const QRegularExpression &dateOnlyPattern()
{
    // \z is the very end of the text, where $ would also match before a final line break.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})\\z"));
    return pattern;
}

const QRegularExpression &durationPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d+)%1*([dhms])\\z").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

std::optional<TodoTagMatch> TodoTagMetadata::matchLine(const QString &line)
{
    std::optional<TodoTagMatch> found;
    for (const MkParsedInlineLinkMarkdown &link : MkMarkdownInlineCodec::inlineLinks(line)) {
        std::optional<TodoTagSyntax> syntax;
        // The two syntaxes exclude each other: the legacy test requires a target that parse
        // refuses.
        if (MkInternalLinkTarget::isTypedTodo(link.destination)) {
            syntax = TodoTagSyntax::typed;
        } else if (MkInternalLinkTarget::isLegacyTodoLink(link.label, link.destination)) {
            syntax = TodoTagSyntax::legacy;
        }
        // A link with an empty label is passed over, so it neither becomes the tag nor counts as a
        // second one.
        if (syntax && !link.label.isEmpty()) {
            if (found) {
                return std::nullopt; // a line with two tags is no todo
            }
            found = TodoTagMatch {link.start, link.end, link.labelSource.markdown(),
                                  link.destination, *syntax};
        }
    }
    return found;
}

std::optional<TodoTagMatch> TodoTagMetadata::matchExact(const QString &line)
{
    std::optional<TodoTagMatch> match = matchLine(line);
    if (!match || match->start != 0 || match->end != mkTrimRight(line).size()) {
        return std::nullopt;
    }
    return match;
}

TodoTagMetadata TodoTagMetadata::fromLinkTarget(const QString &target)
{
    if (const auto parsed = MkInternalLinkTarget::parse(target)) {
        if (parsed->kind() == MkInternalLinkKind::todo) {
            return fromFields(parseFields(parsed->payload()));
        }
        return {};
    }
    // Reached only when no kind name follows the scheme. The label is not known here, so the whole
    // rest is read as fields.
    if (target.startsWith(QLatin1String("mk:"))) {
        return fromFields(parseFields(target.mid(3)));
    }
    return {};
}

TodoTagMetadata TodoTagMetadata::fromFields(const Fields &fields)
{
    auto field = [&fields](const char *key) -> std::optional<QString> {
        const auto found = fields.constFind(QLatin1String(key));
        return found == fields.cend() ? std::nullopt : std::optional<QString>(*found);
    };
    return TodoTagMetadata(parseDate(field("due")), parseDuration(field("remind")),
                           parseStatus(field("status")));
}

TodoTagMetadata::Fields TodoTagMetadata::parseFields(const std::optional<QString> &payload)
{
    Fields fields;
    if (!payload) {
        return fields;
    }
    QRegularExpressionMatchIterator matches = fieldPattern().globalMatch(mkTrim(*payload));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        fields.insert(match.captured(1).toLower(), mkTrim(match.captured(2)));
    }
    return fields;
}

QString TodoTagMetadata::formatLinkTarget(const TodoTagMetadata &metadata)
{
    QStringList parts;
    if (metadata.due()) {
        parts.append(QStringLiteral("due=") + formatTodoDate(*metadata.due()));
    }
    if (metadata.remind()) {
        parts.append(QStringLiteral("remind=") + formatDuration(*metadata.remind()));
    }
    if (metadata.status() != TodoStatus::todo) {
        parts.append(QStringLiteral("status=") + toCode(metadata.status()));
    }
    return MkInternalLinkTarget::format(MkInternalLinkKind::todo, parts.join(QLatin1Char(',')));
}

QString TodoTagMetadata::formatLink(const QString &label, const TodoTagMetadata &metadata)
{
    // Nothing is escaped here, so the label must already be Markdown source, like labelSource in a
    // match.
    return QLatin1Char('[') + label + QStringLiteral("](") + formatLinkTarget(metadata)
         + QLatin1Char(')');
}

std::optional<MkDateTime> TodoTagMetadata::parseDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*text);
    const QRegularExpressionMatch dateOnly = dateOnlyPattern().match(trimmed);
    if (dateOnly.hasMatch()) {
        // The pattern checks only the digits' layout. When these numbers give no local time, the
        // text goes on to the ISO reader below.
        if (auto endOfDay = MkDateTime::local(dateOnly.captured(1).toInt(),
                                              dateOnly.captured(2).toInt(),
                                              dateOnly.captured(3).toInt(), 23, 59)) {
            return endOfDay;
        }
    }
    const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(trimmed);
    if (!parsed) {
        return std::nullopt;
    }
    // Due times are local; an instant written with a zone keeps its moment.
    return parsed->toLocal();
}

std::optional<seconds> TodoTagMetadata::parseDuration(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = durationPattern().match(mkTrim(*text));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool fits = false;
    // The pattern sets no limit on the digits, so a number beyond 64 bits has to be caught here.
    const qint64 count = match.captured(1).toLongLong(&fits);
    if (!fits) {
        return std::nullopt;
    }
    qint64 unit = 1;
    // The pattern accepts either case, so the letter is lowered first: "2H" becomes 2 * 3600 =
    // 7200 seconds. Seconds take the default branch and keep unit 1.
    switch (match.captured(2).toLower().at(0).unicode()) {
    case u'd':
        unit = kSecondsPerDay;
        break;
    case u'h':
        unit = kSecondsPerHour;
        break;
    case u'm':
        unit = kSecondsPerMinute;
        break;
    default:
        break;
    }
    // Dividing the limit, rather than multiplying the count, keeps the check itself from
    // overflowing. For days the limit is 106751991: that count passes and 106751992 is refused.
    if (count > kMaxReminderSeconds / unit) {
        return std::nullopt;
    }
    return seconds(count * unit);
}

TodoStatus TodoTagMetadata::parseStatus(const std::optional<QString> &text)
{
    if (text == QLatin1String("done")) {
        return TodoStatus::done;
    }
    if (text == QLatin1String("cancelled")) {
        return TodoStatus::cancelled;
    }
    return TodoStatus::todo;
}

QString TodoTagMetadata::formatDuration(seconds duration)
{
    const qint64 count = duration.count();
    // Zero is divisible by every unit and would otherwise come out as "0d".
    if (count == 0) {
        return QStringLiteral("0s");
    }
    // The units must be tried from largest to smallest: 7200 seconds fail for days and give "2h",
    // though minutes would divide them too.
    if (count % kSecondsPerDay == 0) {
        return QString::number(count / kSecondsPerDay) + QLatin1Char('d');
    }
    if (count % kSecondsPerHour == 0) {
        return QString::number(count / kSecondsPerHour) + QLatin1Char('h');
    }
    if (count % kSecondsPerMinute == 0) {
        return QString::number(count / kSecondsPerMinute) + QLatin1Char('m');
    }
    return QString::number(count) + QLatin1Char('s');
}
