// svg_property_bench: AnimatedSvgPainter::getInheritedAttributeValue of a property set only on
// the root, read from the leaf of a chain of groups 5, 20 and 50 deep, with 0, 50 and 500
// style-sheet rules published as a paint publishes them, beside a plain getAttributeValue walk up
// the same ancestors (goal without rules or style attributes: ratio <= 4).

#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/css/mk_css_selectors.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

#include <cstdio>

namespace {

constexpr int kLookups = 20000;
constexpr int kRuns = 9;

// The fastest of several runs, in ns per lookup: the load of a shared machine only ever adds.
template<typename Run>
double fastestNanoseconds(Run run)
{
    double best = 0;
    for (int attempt = 0; attempt < kRuns; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        run();
        const double nanoseconds = double(timer.nsecsElapsed()) / kLookups;
        best = attempt == 0 ? nanoseconds : std::min(best, nanoseconds);
    }
    return best;
}

// Rules over classes the chain's groups carry, none of them for the property read.
QList<CssSelectorRule> benchRules(int count)
{
    QString text;
    for (int rule = 0; rule < count; ++rule) {
        text += QStringLiteral(".c%1 g { fill: red }\n").arg(rule % 40);
    }
    return count > 0 ? CssParser::parseSelectorRules(text) : QList<CssSelectorRule>();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString property = QStringLiteral("stroke-width");
    for (const int depth : {5, 20, 50}) {
        std::vector<std::shared_ptr<SvgNode>> chain;
        chain.push_back(std::make_shared<SvgNode>(QStringLiteral("svg")));
        chain.front()->setAttribute(property, 3.0, QStringLiteral("3"), SvgAttributeType::number);
        for (int level = 0; level < depth; ++level) {
            auto group = std::make_shared<SvgNode>(QStringLiteral("g"), std::nullopt,
                                                   QStringLiteral("c%1").arg(level % 40));
            chain.back()->addChild(group);
            chain.push_back(group);
        }
        SvgNode &leaf = *chain.back();

        double sum = 0;
        const double plainNs = fastestNanoseconds([&] {
            for (int lookup = 0; lookup < kLookups; ++lookup) {
                for (const SvgNode *node = &leaf; node; node = node->parent()) {
                    const QVariant value = node->getAttributeValue(property);
                    if (value.isValid()) {
                        sum += value.toDouble();
                        break;
                    }
                }
            }
        });
        std::printf("depth %d: plain getAttributeValue walk %.0f ns\n", depth, plainNs);
        for (const int ruleCount : {0, 50, 500}) {
            const QList<CssSelectorRule> rules = benchRules(ruleCount);
            AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
            state.activeStyleRules = &rules;
            const double inheritedNs = fastestNanoseconds([&] {
                // A new resolver per run, as every paint makes one.
                state.activeCascadeResolver = std::make_shared<CssCascadeResolver>(rules);
                for (int lookup = 0; lookup < kLookups; ++lookup) {
                    sum += AnimatedSvgPainter::getInheritedAttributeValue(leaf, property).toDouble();
                }
            });
            AnimatedSvgPaintState::clear();
            std::printf("  %3d rules: _getInheritedAttributeValue %.0f ns, ratio %.2f%s\n", ruleCount,
                        inheritedNs, inheritedNs / plainNs, ruleCount == 0 ? " (goal <= 4)" : "");
        }
        if (sum < 0) {
            std::printf("unexpected sum\n");
        }
        for (std::shared_ptr<SvgNode> &node : chain) {
            node.reset();
        }
    }
    return 0;
}
