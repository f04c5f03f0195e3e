/*
 * Recognises the card link of a line, splits its payload into metadata and writes metadata back as
 * a link. The match functions share one search, which runs a cheap text test before the Markdown
 * parser. The match then supplies the payload and syntax for parsing, and its label and syntax
 * again for formatting. Raw entries are kept beside the typed fields because legacy links are
 * rewritten from them. Numbers in the state use one formatter, so that they read back as the same
 * doubles.
 */
#include "srs/cards/mk_srs_card_tag_codec.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_srs_date.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

// For "a=1,b=2,a=3" the entries become a=3, b=2, so a rewritten link keeps its key order.
void setEntry(SrsCardTagMetadata::Entries &entries, const QString &key, const QString &value)
{
    for (auto &entry : entries) {
        if (entry.first == key) {
            entry.second = value; // the last value wins, in the key's first place
            return;
        }
    }
    entries.append({key, value});
}

std::optional<qint64> parseInteger(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // toLongLong refuses values that do not fit, so an overlong offset stays absent.
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<MkDateTime> parseDate(const std::optional<QString> &text)
{
    return text ? MkDateTime::parseIso8601(*text) : std::nullopt;
}

} // namespace

std::optional<SrsCardTagMatch> SrsCardTagCodec::matchQuestionLine(const QString &line)
{
    return matchSingleCardLink(line, true);
}

std::optional<SrsCardTagMatch> SrsCardTagCodec::matchTerminal(const QString &line)
{
    return matchSingleCardLink(line, false);
}

std::optional<SrsCardTagMatch> SrsCardTagCodec::matchExact(const QString &line)
{
    std::optional<SrsCardTagMatch> match = matchTerminal(line);
    // Trailing white space is ignored but leading white space is not: an indented link starts
    // after 0 and is refused.
    if (!match || match->start != 0 || match->end != mkTrimRight(line).size()) {
        return std::nullopt;
    }
    return match;
}

bool SrsCardTagCodec::mayHoldCardLink(QStringView line)
{
    // Every line of a note passes here: a vectorised search for ']' skips long answer lines
    // faster than a search for the whole marker does.
    constexpr QStringView marker = u"](mk:";
    // Each "]" is tried in turn: in "[x] [q](mk:card)" the first is followed by a space and fails,
    // the second begins the marker.
    for (qsizetype at = line.indexOf(u']'); at >= 0; at = line.indexOf(u']', at + 1)) {
        if (line.sliced(at).startsWith(marker)) {
            return true;
        }
    }
    return false;
}

std::optional<SrsCardTagMatch> SrsCardTagCodec::matchSingleCardLink(const QString &line,
                                                                    bool allowTrailingText)
{
    std::optional<SrsCardTagMatch> found;
    // Inline parsing costs far more than this scan, so lines without the marker leave here.
    if (!mayHoldCardLink(line)) {
        return found;
    }
    for (const MkParsedInlineLinkMarkdown &link : MkMarkdownInlineCodec::inlineLinks(line)) {
        std::optional<SrsCardTagSyntax> syntax;
        if (MkInternalLinkTarget::isTypedCard(link.destination)) {
            syntax = SrsCardTagSyntax::typed;
        } else if (MkInternalLinkTarget::isLegacyCardLink(link.label, link.destination)) {
            syntax = SrsCardTagSyntax::legacy;
        }
        // A link with an empty label is passed over, so it neither makes a card nor counts as a
        // second one.
        if (!syntax || link.label.isEmpty()) {
            continue;
        }
        const bool endsLine = mkIsBlank(line.mid(link.end));
        // A legacy link must end the line in both modes; allowTrailingText loosens the rule for
        // typed links only.
        const bool qualifies =
            *syntax == SrsCardTagSyntax::typed ? allowTrailingText || endsLine : endsLine;
        if (qualifies) {
            // Only qualifying links are counted, so with allowTrailingText false an earlier typed
            // link in the line does not rule out the last one.
            if (found) {
                return std::nullopt; // a line holds at most one card
            }
            found = SrsCardTagMatch {link.start, link.end, link.labelSource.markdown(),
                                     link.destination, *syntax};
        }
    }
    return found;
}

SrsCardTagMetadata SrsCardTagCodec::parseMetadata(const SrsCardTagMatch &match)
{
    return parseMetadata(match.metadataSource(), match.syntax);
}

SrsCardTagMetadata SrsCardTagCodec::parseMetadata(const std::optional<QString> &payload,
                                                  SrsCardTagSyntax syntax)
{
    SrsCardTagMetadata metadata;
    if (!payload || mkIsBlank(*payload)) {
        return metadata;
    }
    const QStringList items = payload->split(u',');
    // The entries stay empty in this case, which later makes formatLink write the link from its
    // fields, as "id=…".
    if (syntax == SrsCardTagSyntax::legacy && items.size() == 1 && !items.first().contains(u'=')) {
        metadata.id = mkTrim(items.first()); // "[card](mk:k1x0a2b3)": the bare id
        return metadata;
    }
    for (const QString &rawItem : items) {
        const QString item = mkTrim(rawItem);
        const qsizetype separator = item.indexOf(u'=');
        // Skips an item without "=" (-1) and one with an empty key (0). Only the first "="
        // separates, so "a=b=c" gives key "a" and value "b=c".
        if (separator <= 0) {
            continue;
        }
        setEntry(metadata.entries, mkTrim(item.left(separator)), mkTrim(item.mid(separator + 1)));
    }
    // The typed fields are read after the loop, so a repeated key has already settled on its last
    // value.
    metadata.id = metadata.entry(QStringLiteral("id"));
    metadata.model = metadata.entry(QStringLiteral("model"));
    metadata.due = parseDate(metadata.entry(QStringLiteral("due")));
    metadata.at = parseDate(metadata.entry(QStringLiteral("at")));
    metadata.offset = parseInteger(metadata.entry(QStringLiteral("offset")));
    metadata.state = parseState(metadata.entry(QStringLiteral("state")));
    // An absent entry or any value other than "hide" leaves the tables shown.
    metadata.hideAnswerTables = metadata.entry(QStringLiteral("table")) == QLatin1String("hide");
    return metadata;
}

std::optional<QList<double>> SrsCardTagCodec::parseState(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    QList<double> state;
    // Empty text splits into one empty piece, which is not a number, so the result is none and not
    // an empty list. "1.5:2" gives 1.5 and 2.
    for (const QString &piece : text->split(u':')) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            return std::nullopt;
        }
        state.append(value);
    }
    return state;
}

// The inverse of parseState for a list with at least one value.
QString SrsCardTagCodec::formatState(const QList<double> &state)
{
    QStringList pieces;
    for (const double value : state) {
        pieces.append(formatNumber(value));
    }
    return pieces.join(u':');
}

QString SrsCardTagCodec::formatLink(const SrsCardTagMatch &match,
                                    const SrsCardTagMetadata &metadata)
{
    QStringList items;
    // In this branch the typed fields other than id are not consulted, so changing due or state
    // has no effect on the text. The id moves to the front, wherever it stood before.
    if (match.syntax == SrsCardTagSyntax::legacy && !metadata.entries.isEmpty()) {
        // Legacy keys (interval, reviewed, ease, ...) survive as read; only the id can change.
        if (metadata.id) {
            items.append(QStringLiteral("id=") + *metadata.id);
        }
        for (const auto &[key, value] : metadata.entries) {
            if (key != QLatin1String("id")) {
                items.append(key + u'=' + value);
            }
        }
    } else {
        // Here the entries are ignored: the fields are written in this fixed order, and a key
        // without a field of its own is not carried over.
        if (metadata.id) {
            items.append(QStringLiteral("id=") + *metadata.id);
        }
        if (metadata.model) {
            items.append(QStringLiteral("model=") + *metadata.model);
        }
        if (metadata.due) {
            items.append(QStringLiteral("due=") + formatSrsDate(*metadata.due));
        }
        if (metadata.at) {
            items.append(QStringLiteral("at=") + formatSrsDate(*metadata.at));
        }
        if (metadata.offset) {
            items.append(QStringLiteral("offset=") + QString::number(*metadata.offset));
        }
        // An empty list would be written as "state=", which parses as no state, so the item is
        // left out.
        if (metadata.state && !metadata.state->isEmpty()) {
            items.append(QStringLiteral("state=") + formatState(*metadata.state));
        }
        if (metadata.hideAnswerTables) {
            items.append(QStringLiteral("table=hide"));
        }
    }
    const QString payload = items.join(u',');
    const QString target = match.syntax == SrsCardTagSyntax::typed
                               ? MkInternalLinkTarget::format(MkInternalLinkKind::card, payload)
                               : QStringLiteral("mk:") + payload;
    // The label is Markdown as it stood in the line, so it goes back without further escaping.
    return u'[' + match.label + QStringLiteral("](") + target + u')';
}

QString SrsCardTagCodec::formatNumber(double value)
{
    if (!std::isfinite(value)) {
        throw MkArgumentException(QStringLiteral("value: must be finite"));
    }
    if (value == 0) {
        return QStringLiteral("0"); // -0 too, as String(-0) gives
    }
    // The scientific form of to_chars gives the shortest round-trip digits "d.ddde±x".
    char buffer[64];
    // The sign is taken off here and put back below, so the digits hold no minus. At most 17
    // digits, a point and an exponent such as "e-308" are needed, which fits the buffer.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
    Q_ASSERT(error == std::errc());
    const QString scientific = QString::fromLatin1(buffer, end - buffer);
    const qsizetype exponentAt = scientific.indexOf(u'e');
    QString digits = scientific.left(exponentAt);
    digits.remove(u'.');
    const int k = static_cast<int>(digits.size());
    // For 1500 the scientific form is "1.5e+03", so the digits are "15", k is 2 and n is 4.
    const int n = scientific.mid(exponentAt + 1).toInt() + 1; // value = 0.d1…dk × 10^n

    QString text = value < 0 ? QStringLiteral("-") : QString();
    // A whole number: the digits are filled up with n - k zeros, so 1500 becomes "15" and "00".
    if (k <= n && n <= 21) {
        text += digits + QString(n - k, u'0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits "125" and n = 2, giving "12" and "5".
        text += digits.left(n) + u'.' + digits.mid(n);
    } else if (-6 < n && n <= 0) {
        // Below 1, -n zeros follow the point: 0.00015 has digits "15" and n = -3, giving
        // "0.00015".
        text += QStringLiteral("0.") + QString(-n, u'0') + digits;
    } else {
        // Very large or small values: 1e-7 has n = -6 and a single digit, so no point is written,
        // while 1.5e21 has n = 22 and becomes "1.5e+21".
        text += digits.left(1);
        if (k > 1) {
            text += u'.' + digits.mid(1);
        }
        const int exponent = n - 1;
        text += (exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+"))
              + QString::number(std::abs(exponent));
    }
    return text;
}
