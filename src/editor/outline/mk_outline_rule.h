#pragma once

#include "editor/outline/mk_outline_pattern_syntax.h"

#include <QString>

// A user's rule that makes matching lines of plain-text notes headings of a level. Rules are
// checked only when an outline compiles them, so a rule may hold any level or pattern.
class MkOutlineRule
{
public:
    MkOutlineRule(QString pattern, int level, MkOutlinePatternSyntax syntax)
        : m_pattern(std::move(pattern)), m_level(level), m_syntax(syntax)
    {
    }

    const QString &pattern() const { return m_pattern; }
    int level() const { return m_level; }
    MkOutlinePatternSyntax syntax() const { return m_syntax; }

    friend bool operator==(const MkOutlineRule &, const MkOutlineRule &) = default;

private:
    QString m_pattern;
    int m_level;
    MkOutlinePatternSyntax m_syntax;
};
