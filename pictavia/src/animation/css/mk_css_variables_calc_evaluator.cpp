/*
 * Reduces a CSS math text or a single value with a unit to one number by working on the text
 * itself. The entry point looks at how the trimmed text begins and hands it to the clamp, min/max
 * or calc branch, or reads it as a single value. A calc expression first has its inner calls
 * replaced by the text of their results, then is cut into tokens and computed with the usual
 * operator precedence. The branches call back into the dispatcher with a depth one higher, which
 * bounds the recursion. An empty optional from an inner step makes the enclosing result empty too,
 * and no state is kept between calls.
 */
#include "pictavia/src/animation/css/mk_css_variables_calc.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QList>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr int kMaxDepth = 20;
constexpr int kMaxReplacementsPerLevel = 20;
constexpr double kFontSize = 16;

bool isOperator(const QString &token)
{
    return token == u"+" || token == u"-" || token == u"*" || token == u"/";
}

// Pixels per unit. The names are compared exactly and stored in lower case, so the caller lowers
// the unit first. A missing unit, "px", "%" and unknown units fall through to the factor 1, which
// keeps the number as it is.
double unitFactor(const QString &unit)
{
    struct Unit {
        const char *name;
        double factor;
    };
    static constexpr Unit kUnits[] = {
        {"em", kFontSize},       {"rem", kFontSize},       {"ex", kFontSize * 0.5},
        {"ch", kFontSize * 0.5}, {"pt", 1.333333},         {"pc", kFontSize},
        {"in", 96},              {"cm", 37.795276},        {"mm", 3.7795276},
        {"q", 0.94488189},
    };
    for (const Unit &known : kUnits) {
        if (unit == QLatin1String(known.name)) {
            return known.factor;
        }
    }
    return 1;
}

// The index of the ")" that closes the "(" just before `from`, or -1.
qsizetype closingParenthesis(const QString &text, qsizetype from)
{
    // The opening parenthesis before `from` is already counted, so inner pairs cancel out and only
    // its own partner brings the depth to 0.
    int depth = 1;
    for (qsizetype at = from; at < text.size(); ++at) {
        if (text.at(at) == u'(') {
            ++depth;
        } else if (text.at(at) == u')' && --depth == 0) {
            return at;
        }
    }
    return -1;
}

} // namespace

std::optional<double> CssCalcEvaluator::evaluate(const QString &text)
{
    return evaluateWithDepth(text, 0);
}

QString CssCalcEvaluator::numberText(double value)
{
    return svgNumberText(value);
}

std::optional<double> CssCalcEvaluator::evaluateWithDepth(const QString &text, int depth)
{
    // The outermost call has depth 0, so depth 20 is still evaluated and depth 21 gives none.
    if (depth > kMaxDepth) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The lowered copy serves the prefix tests only; the branches get the text in its own case and
    // compare without regard to case themselves.
    const QString lower = trimmed.toLower();
    if (lower.startsWith(u"clamp(")) {
        return evaluateClampWithDepth(trimmed, depth);
    }
    if (lower.startsWith(u"min(")) {
        return evaluateMinMaxWithDepth(trimmed, QStringLiteral("min"), true, depth);
    }
    if (lower.startsWith(u"max(")) {
        return evaluateMinMaxWithDepth(trimmed, QStringLiteral("max"), false, depth);
    }
    if (lower.startsWith(u"calc(")) {
        const std::optional<QString> content = extractFunctionContent(trimmed, QStringLiteral("calc"));
        if (!content || mkTrim(*content).isEmpty()) {
            return std::nullopt;
        }
        return evaluateExpressionWithDepth(*content, depth);
    }
    return parseNumericValue(trimmed);
}

std::optional<double> CssCalcEvaluator::evaluateExpressionWithDepth(const QString &content, int depth)
{
    const std::optional<QString> resolved = resolveNestedFunctionsWithDepth(content, depth);
    return resolved ? parseAndEvaluate(*resolved) : std::nullopt;
}

// Replaces each call by its value in pixels, leaving text that holds just numbers and operators:
// "10px + max(2em, 20px)" becomes "10px + 32.0". It needs its own depth check because a calc
// inside a calc recurses here directly, without passing through evaluateWithDepth.
std::optional<QString> CssCalcEvaluator::resolveNestedFunctionsWithDepth(const QString &text, int depth)
{
    if (depth > kMaxDepth) {
        return std::nullopt;
    }
    static const QRegularExpression call(QStringLiteral("(calc|min|max|clamp)\\("),
                                         QRegularExpression::CaseInsensitiveOption);
    QString current = text;
    // Each round searches from the start again. The leftmost match is an outermost call, and its
    // replacement is a number, so the next round finds the call after it. When the rounds run out,
    // later calls stay in the text as they are.
    for (int replaced = 0; replaced < kMaxReplacementsPerLevel; ++replaced) {
        const QRegularExpressionMatch match = call.match(current);
        if (!match.hasMatch()) {
            break;
        }
        const qsizetype open = match.capturedEnd(0);
        const qsizetype close = closingParenthesis(current, open);
        if (close < 0) {
            return std::nullopt;
        }
        std::optional<double> value;
        if (match.captured(1).compare(u"calc", Qt::CaseInsensitive) == 0) {
            // The content of a calc is an expression, so its own calls are resolved before the
            // arithmetic. The other functions are passed on with name and parentheses, since
            // evaluateWithDepth picks the branch by the name.
            const std::optional<QString> inner =
                resolveNestedFunctionsWithDepth(current.mid(open, close - open), depth + 1);
            value = inner ? parseAndEvaluate(*inner) : std::nullopt;
        } else {
            value = evaluateWithDepth(current.mid(match.capturedStart(0), close + 1 - match.capturedStart(0)),
                                      depth + 1);
        }
        if (!value) {
            return std::nullopt;
        }
        // The number text reads back as the same double, so the substitution loses no precision. A
        // negative result may put two minus signs in a row, which parseAndEvaluate sorts out.
        current.replace(match.capturedStart(0), close + 1 - match.capturedStart(0), numberText(*value));
    }
    return current;
}

// Operators end a token even without spaces around them, so "1px+2px" gives three tokens. A minus
// is a token of its own here as well; whether it is a sign is decided in parseAndEvaluate.
std::optional<QStringList> CssCalcEvaluator::tokenize(const QString &text)
{
    QStringList tokens;
    QString token;
    const auto endToken = [&tokens, &token] {
        if (!token.isEmpty()) {
            tokens.append(token);
            token.clear();
        }
    };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u' ' || character == u'\t' || character == u'\n') {
            endToken();
        } else if (character == u'+' || character == u'-' || character == u'*' || character == u'/') {
            endToken();
            tokens.append(QString(character));
        } else if (character == u'(') {
            const qsizetype close = closingParenthesis(text, at + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            token += text.mid(at + 1, end - at - 1);
            at = end;
        } else {
            token += character;
        }
    }
    endToken();
    return tokens.isEmpty() ? std::nullopt : std::optional<QStringList>(tokens);
}

// Collects numbers and operators in two parallel lists, where operator i stands between numbers i
// and i + 1, then folds them in two passes: products and quotients first, sums and differences
// after.
std::optional<double> CssCalcEvaluator::parseAndEvaluate(const QString &text)
{
    const std::optional<QStringList> tokens = tokenize(text);
    if (!tokens) {
        return std::nullopt;
    }
    QList<double> numbers;
    QStringList operators;
    for (qsizetype at = 0; at < tokens->size(); ++at) {
        const QString &token = tokens->at(at);
        if (token == u"+" || token == u"*" || token == u"/") {
            operators.append(token);
            continue;
        }
        if (token == u"-") {
            // A minus is a sign before the first number or right after another operator. In "5 -
            // -3.0" the first minus is an operator and the second joins the 3.0, which gives 5 -
            // (-3) = 8.
            const bool isSign = numbers.isEmpty()
                                || (!operators.isEmpty() && at > 0 && isOperator(tokens->at(at - 1)));
            if (isSign && at + 1 < tokens->size()) {
                const std::optional<double> value = parseNumericValue(token + tokens->at(at + 1));
                if (!value) {
                    return std::nullopt;
                }
                numbers.append(*value);
                ++at;
            } else {
                operators.append(token);
            }
            continue;
        }
        const std::optional<double> value = parseNumericValue(token);
        if (!value) {
            return std::nullopt;
        }
        numbers.append(*value);
    }
    if (numbers.isEmpty()) {
        return std::nullopt;
    }
    // Drops operators left without a right operand, so "5 +" gives 5. Afterwards there are fewer
    // operators than numbers, which keeps every `at + 1` below within the list. The check for an
    // empty number list has to come first, or removeLast would run on an empty list.
    while (operators.size() >= numbers.size()) {
        operators.removeLast();
    }
    if (operators.isEmpty()) {
        return numbers.first();
    }
    // The index stays put after a fold, because the next operator moves into its place and takes
    // the folded number as its left side: "8 / 2 * 3" becomes 4 * 3 = 12. In "2 + 3 * 4" the plus
    // is skipped and 2 + 12 is left for the second pass.
    for (qsizetype at = 0; at < operators.size();) {
        if (operators.at(at) == u"*" || operators.at(at) == u"/") {
            const double right = numbers.at(at + 1);
            // Division by zero gives 0 instead of an infinity or NaN.
            numbers[at] = operators.at(at) == u"*" ? numbers.at(at) * right
                                                  : (right == 0 ? 0 : numbers.at(at) / right);
            numbers.removeAt(at + 1);
            operators.removeAt(at);
        } else {
            ++at;
        }
    }
    double result = numbers.first();
    for (qsizetype at = 0; at < operators.size(); ++at) {
        result = operators.at(at) == u"+" ? result + numbers.at(at + 1) : result - numbers.at(at + 1);
    }
    return result;
}

std::optional<double> CssCalcEvaluator::parseNumericValue(const QString &token)
{
    const QString text = mkTrim(token);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The whole text is tried as a plain number first, since the pattern below would split "1e3"
    // into 1 and the unit "e3".
    if (const std::optional<double> plain = svgReadDouble(text)) {
        return plain;
    }
    // White space may stand between number and unit, and the unit may be absent. The "%" in the
    // unit's character class is not followed by a digit, so arg() replaces only "%1".
    static const QRegularExpression withUnit(
        QStringLiteral("\\A(-?[0-9.]+)%1*([A-Za-z0-9_%]+)?\\z").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)));
    const QRegularExpressionMatch match = withUnit.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<double> number = svgReadDouble(match.capturedView(1));
    if (!number) {
        return std::nullopt;
    }
    const QString unit = match.captured(2).toLower();
    // "lh" multiplies by the font size first, then by the line height, which fixes its rounding.
    return unit == u"lh" ? *number * kFontSize * 1.2 : *number * unitFactor(unit);
}

// Arguments are compared after conversion, so "min(1in, 100px)" gives 96. A single unreadable
// argument makes the whole call none; it is not skipped.
std::optional<double> CssCalcEvaluator::evaluateMinMaxWithDepth(const QString &text, const QString &name,
                                                                bool isMin, int depth)
{
    const std::optional<QString> content = extractFunctionContent(text, name);
    if (!content) {
        return std::nullopt;
    }
    const QStringList arguments = splitFunctionArgs(*content);
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    std::optional<double> result;
    for (const QString &argument : arguments) {
        const std::optional<double> value = evaluateWithDepth(argument, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        if (!result || (isMin ? *value < *result : *value > *result)) {
            result = value;
        }
    }
    return result;
}

std::optional<double> CssCalcEvaluator::evaluateClampWithDepth(const QString &text, int depth)
{
    const std::optional<QString> content = extractFunctionContent(text, QStringLiteral("clamp"));
    if (!content) {
        return std::nullopt;
    }
    const QStringList arguments = splitFunctionArgs(*content);
    if (arguments.size() != 3) {
        return std::nullopt;
    }
    const std::optional<double> lower = evaluateWithDepth(arguments.at(0), depth + 1);
    const std::optional<double> value = evaluateWithDepth(arguments.at(1), depth + 1);
    const std::optional<double> upper = evaluateWithDepth(arguments.at(2), depth + 1);
    if (!lower || !value || !upper) {
        return std::nullopt;
    }
    // The lower bound wins when the bounds are crossed: "clamp(10, 15, 5)" gives 10. Without this
    // test the last line would return the upper bound, 5.
    if (*lower > *upper) {
        return lower;
    }
    return *value < *lower ? lower : (*value > *upper ? upper : value);
}

// Returns what lies between the parenthesis after the name and its partner, or none when the name
// does not match or the parenthesis is never closed.
std::optional<QString> CssCalcEvaluator::extractFunctionContent(const QString &text, const QString &name)
{
    if (!text.startsWith(name + QLatin1Char('('), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const qsizetype open = name.size() + 1;
    const qsizetype close = closingParenthesis(text, open);
    return close < 0 ? std::nullopt : std::optional<QString>(text.mid(open, close - open));
}

// Splits at commas outside inner parentheses, so "1, min(2, 3)" gives two arguments. An empty
// piece before a comma is kept and later evaluates to none, which fails the call.
QStringList CssCalcEvaluator::splitFunctionArgs(const QString &content)
{
    QStringList arguments;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype at = 0; at < content.size(); ++at) {
        const QChar character = content.at(at);
        if (character == u'(') {
            ++depth;
        } else if (character == u')') {
            --depth;
        } else if (character == u',' && depth == 0) {
            arguments.append(mkTrim(content.mid(start, at - start)));
            start = at + 1;
        }
    }
    // An empty last piece is dropped, so a trailing comma adds no argument and empty content gives
    // an empty list.
    const QString last = mkTrim(content.mid(start));
    if (!last.isEmpty()) {
        arguments.append(last);
    }
    return arguments;
}
