#pragma once

#include <QString>

#include <optional>

// How a todo tag is written: a "mk:todo" target, or the older form labelled "todo" whose target
// is "mk:" followed directly by the fields.
enum class TodoTagSyntax
{
    typed,
    legacy,
};

// The one todo tag found in a line: the whole link's range in the line (end exclusive), its
// label as written, its destination and its syntax.
struct TodoTagMatch
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString labelSource;
    QString target;
    TodoTagSyntax syntax = TodoTagSyntax::typed;

    // The field text: a typed tag's payload (none for "mk:todo" without ":"), or a legacy tag's
    // target after "mk:".
    std::optional<QString> metadataSource() const;
    // The line with the tag replaced by its label, which removes the tag and keeps its text.
    QString unwrapFrom(const QString &line) const;
};
