#pragma once

#include "editor/outline/mk_outline_pattern_syntax.h"
#include "editor/outline/mk_outline_rule.h"
#include "foundation/mk_json.h"

#include <QList>
#include <QString>

#include <optional>

// One heading rule of plain-text notes as the configuration stores it.
struct MkRawOutlineRuleConfig
{
    QString pattern; // trimmed, never empty
    int level = 1;   // 1 to 6
    MkOutlinePatternSyntax syntax = MkOutlinePatternSyntax::regex;

    MkOutlineRule toOutlineRule() const { return MkOutlineRule(pattern, level, syntax); }
    MkJson toJson() const;

    bool operator==(const MkRawOutlineRuleConfig &) const = default;
};

// The stored rules: none for anything but an array, for an element of the wrong shape (no
// partial list is kept) and for rules that do not compile into an outline. An empty array gives
// an empty list, which is not none: it turns headings of plain-text notes off.
std::optional<QList<MkRawOutlineRuleConfig>> readRawOutlineRules(const MkJson &value);
