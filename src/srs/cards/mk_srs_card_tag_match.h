#pragma once

#include <QString>

#include <optional>

// How a card link is written: the typed form "[label](mk:card:<fields>)", or the older form
// labelled "card" whose target is "mk:" followed directly by the fields.
enum class SrsCardTagSyntax
{
    typed,
    legacy,
};

// The one card link found in a line: the whole link's range in the line (end exclusive), its
// label's Markdown as written, its destination and its syntax.
struct SrsCardTagMatch
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString label;
    QString target;
    SrsCardTagSyntax syntax = SrsCardTagSyntax::typed;

    // The field text: a typed link's payload (none for "mk:card" without ":"), or a legacy
    // link's target after "mk:".
    std::optional<QString> metadataSource() const;

    bool operator==(const SrsCardTagMatch &) const = default;
};
