#pragma once

#include "srs/cards/mk_srs_card_tag_match.h"
#include "srs/cards/mk_srs_card_tag_metadata.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Finds the card link of a line and reads and writes its payload. A line holds at most one card:
// typed links may stand anywhere in it, legacy links only at its end.
class SrsCardTagCodec
{
public:
    SrsCardTagCodec() = delete;

    // The test that decides everywhere whether a line is a card line.
    static std::optional<SrsCardTagMatch> matchQuestionLine(const QString &line);
    // As matchQuestionLine, but a typed link too must end the line (trailing white space aside).
    static std::optional<SrsCardTagMatch> matchTerminal(const QString &line);
    // The terminal link, only when it starts the line and ends at its last non-blank character.
    static std::optional<SrsCardTagMatch> matchExact(const QString &line);
    // False when the line cannot hold a card link: every card link's destination starts with
    // "mk:" right after the label's "](". A cheap test for scanning the lines of a huge note.
    static bool mayHoldCardLink(QStringView line);

    // Never fails: malformed items are skipped and malformed values leave their field absent.
    static SrsCardTagMetadata parseMetadata(const SrsCardTagMatch &match);
    static SrsCardTagMetadata parseMetadata(const std::optional<QString> &payload,
                                            SrsCardTagSyntax syntax);
    // Pieces split at ":"; none when any piece is not a finite number.
    static std::optional<QList<double>> parseState(const std::optional<QString> &text);
    // Each value by formatNumber, joined with ":". Raises MkArgumentException for a value that
    // is not finite.
    static QString formatState(const QList<double> &state);
    // The complete link "[label](target)". A legacy link with entries keeps every key it had and
    // changes only its id; every other link is written from the fields.
    static QString formatLink(const SrsCardTagMatch &match, const SrsCardTagMetadata &metadata);

    // The shortest text that reads back as the same double, as JavaScript's String(x) writes it:
    // plain digits when the decimal exponent lies in (-6, 21], else "1e-7" / "1.5e+21". Whole
    // values carry no point. The search index writes state values with it too. Raises
    // MkArgumentException ("value": "must be finite") for NaN and infinities.
    static QString formatNumber(double value);

private:
    static std::optional<SrsCardTagMatch> matchSingleCardLink(const QString &line,
                                                              bool allowTrailingText);
};
