#pragma once

#include <QString>

#include <optional>

// The CommonMark questions the link reference definition index asks of one line: is it a
// definition by itself, what is a label's normal form, and where does a reference to it point.
// Answered by the Markdown library, so labels and destinations follow its rules exactly.
class MkLinkReferenceDefinitionLine
{
public:
    MkLinkReferenceDefinitionLine() = delete;

    // The normalised label when the one-line text is a complete definition and nothing else.
    static std::optional<QString> definitionLabel(const QString &text);
    // None for a label with a line break or one that cannot be a definition's label.
    static std::optional<QString> normalizedIdentifier(const QString &identifier);
    // The destination of "[reference][identifier]" read below the definition line, when that
    // is exactly one link.
    static std::optional<QString> resolveHref(const QString &definitionLine,
                                              const QString &identifier);
};
