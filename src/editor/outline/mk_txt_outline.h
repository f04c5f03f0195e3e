#pragma once

#include "editor/outline/mk_doc_outline.h"
#include "editor/outline/mk_outline_rule.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The outline of plain-text notes: a paragraph is a heading when one of the user's rules matches
// its text. Rules are compiled once; answers are cached per paragraph and recomputed only when
// the paragraph's text changed. Belongs to its document's thread.
class MkTxtOutline : public MkDocOutline
{
public:
    // Without rules the outline uses defaultRules(); an empty list gives an outline without
    // headings. A rule that does not compile raises MkArgumentException with the text that
    // replaceRules() would return.
    explicit MkTxtOutline(const std::optional<QList<MkOutlineRule>> &rules = std::nullopt);

    // "# {*}", "## {*}", "### {*}", "chapter *", "chap. *" and numbered Chinese chapter lines.
    static QList<MkOutlineRule> defaultRules();

    // Compiles `rules` in order and puts them in force; gives the first problem as text
    // ("Rule 2 must use a heading level from 1 to 6.") and then keeps the previous rules.
    std::optional<QString> replaceRules(const QList<MkOutlineRule> &rules);

    // The rules in force, patterns trimmed.
    const QList<MkOutlineRule> &rules() const { return m_rules; }

    // The heading of the paragraph `nodeId` whose text is `text`, or none; cached per node id.
    std::optional<MkOutlineHeading> headingOf(const QString &nodeId, const QString &text) const;
    std::optional<int> headingLevelOf(const QString &nodeId, const QString &text) const;
    std::optional<MkOutlineHeading> headingOf(const MkParagraphNode &paragraph) const override;
    std::optional<int> headingLevelOf(const MkParagraphNode &paragraph) const;

    // The heading that the rules give `text`, without the cache.
    std::optional<MkOutlineHeading> match(const QString &text) const;

private:
    struct CompiledRule
    {
        MkOutlineRule rule;
        QRegularExpression expression;
    };
    struct CachedHeading
    {
        QString text;
        std::optional<MkOutlineHeading> heading;
    };

    QList<CompiledRule> m_compiledRules;
    QList<MkOutlineRule> m_rules;
    mutable QHash<QString, CachedHeading> m_cache;
};
