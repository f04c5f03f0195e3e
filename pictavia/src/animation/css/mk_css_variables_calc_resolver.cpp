#include "pictavia/src/animation/css/mk_css_variables_calc.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QHash>

#include <vector>

namespace {

const QString kVarOpening = QStringLiteral("var(");

// For every "(" of the text its closing ")" (or -1) and the first "," directly inside it (or
// -1), found in one pass so a text full of unclosed "var(" stays linear.
struct Parentheses
{
    std::vector<qsizetype> closing;
    std::vector<qsizetype> firstComma;
};

Parentheses parentheses(const QString &text)
{
    Parentheses found{std::vector<qsizetype>(size_t(text.size()), -1),
                      std::vector<qsizetype>(size_t(text.size()), -1)};
    std::vector<qsizetype> open;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'(') {
            open.push_back(at);
        } else if (character == u')' && !open.empty()) {
            found.closing[size_t(open.back())] = at;
            open.pop_back();
        } else if (character == u',' && !open.empty() && found.firstComma[size_t(open.back())] < 0) {
            found.firstComma[size_t(open.back())] = at;
        }
    }
    return found;
}

} // namespace

bool containsVarReference(const QString &value)
{
    return value.contains(kVarOpening);
}

QString CssVariableResolver::resolveValue(const QString &value, SvgNode &node)
{
    if (!containsVarReference(value)) {
        return value;
    }
    QHash<QString, qsizetype> lookedUp;
    qsizetype lookedUpLength = 0;
    const Resolve resolve = [&](const QString &name, const std::optional<QString> &fallback) {
        const std::optional<QString> found = lookupVariable(name, node);
        if (found && !lookedUp.contains(name)) {
            lookedUp.insert(name, found->size());
            lookedUpLength += found->size();
        }
        return found ? *found : fallback.value_or(QString());
    };
    const auto exceedsBound = [&](qsizetype length) {
        return length > kMinLengthBound && length > kGrowthFactor * (value.size() + lookedUpLength);
    };
    QString text = value;
    for (int pass = 0; pass < kMaxPasses && containsVarReference(text); ++pass) {
        std::optional<QString> next = replaceVarCalls(text, resolve, exceedsBound);
        if (!next) {
            break;
        }
        text = std::move(*next);
    }
    return text;
}

std::optional<QString> CssVariableResolver::replaceVarCalls(const QString &value, const Resolve &resolve,
                                                            const std::function<bool(qsizetype)> &exceedsBound)
{
    const Parentheses marks = parentheses(value);
    QString result;
    qsizetype position = 0;
    while (true) {
        const qsizetype found = value.indexOf(kVarOpening, position);
        if (found < 0) {
            result += QStringView(value).mid(position);
            break;
        }
        result += QStringView(value).mid(position, found - position);
        const qsizetype open = found + kVarOpening.size() - 1;
        const qsizetype close = marks.closing[size_t(open)];
        if (close < 0) {
            result += kVarOpening;
            position = open + 1;
        } else {
            const qsizetype comma = marks.firstComma[size_t(open)];
            const QStringView argument = QStringView(value).mid(open + 1, close - open - 1);
            if (comma < 0) {
                result += resolve(svgTrimmed(argument).toString(), std::nullopt);
            } else {
                result += resolve(svgTrimmed(QStringView(value).mid(open + 1, comma - open - 1)).toString(),
                                  svgTrimmed(QStringView(value).mid(comma + 1, close - comma - 1)).toString());
            }
            position = close + 1;
        }
        if (exceedsBound(result.size())) {
            return std::nullopt;
        }
    }
    return exceedsBound(result.size()) ? std::nullopt : std::optional<QString>(std::move(result));
}

std::optional<QString> CssVariableResolver::lookupVariable(const QString &name, SvgNode &node)
{
    for (SvgNode *visited = &node; visited; visited = visited->parent()) {
        if (const QString *value = SvgNodeCssVariablesExtension::cssCustomProperties(*visited).properties.find(name)) {
            return *value;
        }
    }
    if (const CssCustomPropertyLookup &lookup = activeCustomPropertyLookup()) {
        return lookup(name);
    }
    return std::nullopt;
}
