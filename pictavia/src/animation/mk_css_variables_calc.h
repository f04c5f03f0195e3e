#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// CSS math functions (calc(), min(), max(), clamp()) and single values with a unit, reduced to a
// number in CSS pixels. Units are converted when read with fixed factors (a 16-pixel font);
// percentages, viewport units and angles keep their number. Nothing fails: what cannot be
// evaluated gives none. Nesting is bounded at 20 levels and 20 calls per expression level.
class CssCalcEvaluator
{
public:
    CssCalcEvaluator() = delete;

    static std::optional<double> evaluate(const QString &text);
    // The shortest text that reads back as the same number, whole numbers with ".0".
    static QString numberText(double value);

private:
    static std::optional<double> evaluateWithDepth(const QString &text, int depth);
    static std::optional<double> evaluateExpressionWithDepth(const QString &content, int depth);
    static std::optional<QString> resolveNestedFunctionsWithDepth(const QString &text, int depth);
    static std::optional<double> parseAndEvaluate(const QString &text);
    static std::optional<QStringList> tokenize(const QString &text);
    static std::optional<double> parseNumericValue(const QString &token);
    static std::optional<double> evaluateMinMaxWithDepth(const QString &text, const QString &name,
                                                         bool isMin, int depth);
    static std::optional<double> evaluateClampWithDepth(const QString &text, int depth);
    static std::optional<QString> extractFunctionContent(const QString &text, const QString &name);
    static QStringList splitFunctionArgs(const QString &content);
};
