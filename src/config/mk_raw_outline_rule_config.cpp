/*
 * Turns stored heading rules into typed ones and back. Reading is all or nothing: an element that
 * fails a check, or a set that MkTxtOutline rejects, discards the whole list, so the caller sees
 * either the complete rules or none. The rules are gathered in two parallel lists, one to return
 * and one to try out.
 */
#include "config/mk_raw_outline_rule_config.h"

#include "editor/outline/mk_txt_outline.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

MkJson MkRawOutlineRuleConfig::toJson() const
{
    MkJson object = MkJson::object();
    object["pattern"] = mkJsonFromString(pattern);
    object["level"] = level;
    object["syntax"] = mkJsonFromString(toCode(syntax));
    return object;
}

namespace {

std::optional<MkRawOutlineRuleConfig> readRule(const MkJson &element)
{
    if (!element.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> pattern = mkJsonString(element, "pattern");
    if (!pattern || mkIsBlank(*pattern)) {
        return std::nullopt;
    }
    const std::optional<qint64> level = mkJsonInteger(element, "level");
    // The range is checked on the 64-bit value, before the cast to int below could cut a huge
    // number down to a valid level.
    if (!level || *level < 1 || *level > 6) {
        return std::nullopt;
    }
    // A missing or null syntax means regex; a code that is present but unknown rejects the rule
    // instead of being read as regex.
    MkOutlinePatternSyntax syntax = MkOutlinePatternSyntax::regex;
    const auto storedSyntax = element.find("syntax");
    if (storedSyntax != element.end() && !storedSyntax->is_null()) {
        const std::optional<QString> code = mkJsonAsString(*storedSyntax);
        if (!code) {
            return std::nullopt;
        }
        const std::optional<MkOutlinePatternSyntax> known = outlinePatternSyntaxFromCode(*code);
        if (!known) {
            return std::nullopt;
        }
        syntax = *known;
    }
    // The pattern is stored trimmed; the blank test above ensures that something remains.
    return MkRawOutlineRuleConfig{mkTrim(*pattern), static_cast<int>(*level), syntax};
}

} // namespace

std::optional<QList<MkRawOutlineRuleConfig>> readRawOutlineRules(const MkJson &value)
{
    if (!value.is_array()) {
        return std::nullopt;
    }
    QList<MkRawOutlineRuleConfig> rules;
    QList<MkOutlineRule> outlineRules;
    for (const MkJson &element : value) {
        const std::optional<MkRawOutlineRuleConfig> rule = readRule(element);
        if (!rule) {
            return std::nullopt;
        }
        rules.append(*rule);
        outlineRules.append(rule->toOutlineRule());
    }
    // Compiling them once here keeps a rule that can never match out of every outline.
    try {
        // The outline itself is thrown away; what counts is whether its constructor raises
        // MkArgumentException.
        const MkTxtOutline outline(outlineRules);
    } catch (const MkArgumentException &) {
        return std::nullopt;
    }
    return rules;
}
