#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QString>
#include <QStringList>

#include <functional>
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

class SvgNode;

// The custom properties ("--name: value") recorded on one node, in recording order. Names keep
// their "--" and their letter case; values are kept as written.
class CssCustomProperties
{
public:
    SvgOrderedMap<QString> properties;

    // "CssCustomProperties({--a: 1, --b: red})".
    QString toString() const;
};

// The node-side access to the stores. A node keeps its store as the attribute kStoreAttribute;
// reading a store that is missing (or holds anything else) puts a new empty one there.
struct SvgNodeCssVariablesExtension
{
    SvgNodeCssVariablesExtension() = delete;

    static inline const QString kStoreAttribute = QStringLiteral("__cssCustomProperties");

    static CssCustomProperties &cssCustomProperties(SvgNode &node);
    // Records every "--name: value" of a declaration text (typically a style attribute) in the
    // node's store; a later declaration of a name replaces its value in place.
    static void parseAndSetCustomProperties(SvgNode &node, const QString &declarations);
};

// Answers custom properties that no ancestor defines; the painter installs it, through
// CssCustomPropertyLookupScope, while it paints the content of a "use" element. One per process,
// on the picture thread only.
using CssCustomPropertyLookup = std::function<std::optional<QString>(const QString &name)>;
CssCustomPropertyLookup &activeCustomPropertyLookup();

// Installs a lookup for its lifetime and puts the earlier one back when it ends.
class CssCustomPropertyLookupScope
{
public:
    explicit CssCustomPropertyLookupScope(CssCustomPropertyLookup lookup);
    ~CssCustomPropertyLookupScope();
    CssCustomPropertyLookupScope(const CssCustomPropertyLookupScope &) = delete;
    CssCustomPropertyLookupScope &operator=(const CssCustomPropertyLookupScope &) = delete;

private:
    CssCustomPropertyLookup m_previous;
};

// Whether the text holds "var(" in exactly these letters.
bool containsVarReference(const QString &value);

// Replaces var() references by the values found on the node or its nearest ancestor, in up to
// kMaxPasses passes, each value resolved again against the starting node by the next pass.
class CssVariableResolver
{
public:
    CssVariableResolver() = delete;

    static constexpr int kMaxPasses = 10;
    // A pass may grow the text to this length, or to kGrowthFactor times the original value and
    // the distinct values looked up, whichever is larger; a pass beyond both ends the resolution
    // with the text before it, so references that copy themselves many times cannot exhaust
    // memory while one large value still resolves whole.
    static constexpr qsizetype kMinLengthBound = 65536;
    static constexpr qsizetype kGrowthFactor = 16;

    static QString resolveValue(const QString &value, SvgNode &node);

private:
    using Resolve = std::function<QString(const QString &name, const std::optional<QString> &fallback)>;
    // One pass; none when the text would pass `exceedsBound`.
    static std::optional<QString> replaceVarCalls(const QString &value, const Resolve &resolve,
                                                  const std::function<bool(qsizetype)> &exceedsBound);
    static std::optional<QString> lookupVariable(const QString &name, SvgNode &node);
};
