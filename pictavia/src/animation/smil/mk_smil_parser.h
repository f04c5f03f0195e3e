#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/smil/mk_cubic_bezier.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_smil_enums.h"
#include "pictavia/src/animation/smil/mk_smil_time.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <utility>

struct CssAnimation;
class CssSelectorRule;
class SvgDocument;
class SvgNode;

// Collects every animation of a parsed document: the SMIL animation elements, then the CSS
// animations of inline styles, then those of matching style-sheet rules, each in document order
// (the timeline ranks animations of one attribute by their place in the list).
class SmilParser
{
public:
    SmilParser() = delete;

    // "animate", "animateTransform", "animateMotion", "set" and "animateColor", exact case: on
    // them "fill" is the freeze/remove keyword, not a paint.
    static bool isAnimationElement(QStringView tag);

    // Flags every node that receives an animation. The style-sheet pass also writes each matching
    // rule's declarations (other than the animation longhands) onto the node as attributes and
    // its custom properties into the node's store. An element that cannot be read is left out
    // silently; what the CSS conversion raises reaches the caller.
    static QList<std::shared_ptr<SmilAnimation>> parseAnimations(const SvgDocument &document);

private:
    using Animations = QList<std::shared_ptr<SmilAnimation>>;

    // The value of an attribute as text (a typed value in its text form); none when absent.
    static std::optional<QString> attributeText(const SvgNode &node, const QString &name);
    static QString valueText(const QVariant &value);
    // Every node of the tree in document order with its parent (none for the root).
    static QList<std::pair<std::shared_ptr<SvgNode>, std::shared_ptr<SvgNode>>> preOrder(
        const std::shared_ptr<SvgNode> &root);

    static void extractAnimations(const SvgDocument &document, Animations &out);
    static std::shared_ptr<SmilAnimation> parseAnimationElement(const SvgNode &element,
                                                                const std::shared_ptr<SvgNode> &target,
                                                                const SvgDocument &document);
    static std::shared_ptr<SmilAnimation> readAnimationElement(const SvgNode &element,
                                                               const std::shared_ptr<SvgNode> &target,
                                                               const SvgDocument &document);
    static SmilAnimationType parseAnimationType(const QString &tag);
    static std::shared_ptr<SmilAnimation> parseAnimateMotion(const SvgNode &element,
                                                             const std::shared_ptr<SvgNode> &target,
                                                             const SvgDocument &document);

    // The timing attributes that motion and other elements read alike; `options` holds end,
    // repeatDur and the condition lists.
    struct Timing
    {
        SmilDuration dur = 0;
        SmilDuration begin = 0;
        double repeatCount = 1;
        SmilFillMode fill = SmilFillMode::remove;
        bool accumulate = false;
        SmilAnimationOptions options;
    };
    // None without a readable duration.
    static std::optional<Timing> readTiming(const SvgNode &element);

    static std::optional<SmilDuration> parseDuration(const QVariant &value);
    static QList<double> parseKeyTimes(const QString &text);
    static QList<CubicBezier> parseKeySplines(const QString &text);
    static QVariantList parseValues(const QString &text, SvgAttributeType type,
                                    const std::optional<QString> &transformType);
    static QVariant parseValue(const QVariant &value, SvgAttributeType type,
                               const std::optional<QString> &transformType);
    static SvgAttributeType inferAttributeType(const QString &attributeName, const SvgNode &target);
    static SmilCalcMode parseCalcMode(const QString &text);
    static SmilFillMode parseFillMode(const std::optional<QString> &text);
    static SmilAdditiveMode parseAdditiveMode(const std::optional<QString> &text);

    static std::optional<QString> resolveAnimateMotionPathData(const SvgNode &element,
                                                               const SvgDocument &document);
    static std::optional<QString> evaluateSwitchAndGetPath(const SvgNode &switchNode,
                                                           const SvgDocument &document);
    static std::optional<QString> findFirstPathInSubtree(const std::shared_ptr<SvgNode> &node);
    static bool evaluateConditionalAttributes(const SvgNode &node, const SvgDocument &document);
    static bool evaluateRequiredFeatures(const QString &text);
    static bool evaluateSystemLanguage(const QString &text, const SvgDocument &document);
    static std::optional<QString> extractHrefId(const std::optional<QString> &text);

    static void extractCssAnimations(const SvgDocument &document, Animations &out);
    static void extractCssSelectorAnimations(const SvgDocument &document, Animations &out);
    static void applySelectorRule(const std::shared_ptr<SvgNode> &node, const CssSelectorRule &rule,
                                  const SvgDocument &document, Animations &out);
    // Pairs each animation with the first keyframes rule of its name and converts it.
    static void convertCssAnimations(const QList<CssAnimation> &animations,
                                     const std::shared_ptr<SvgNode> &node,
                                     const SvgDocument &document, Animations &out);
};
