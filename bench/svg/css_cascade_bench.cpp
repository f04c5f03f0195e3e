// css_cascade_bench [--groups N]: one paint's style-sheet cascade over a Mermaid-like flowchart
// (3,000 nodes, 300 class, descendant and child rules, 25 properties looked up per node) beside
// SvgParser::parse of the same text (goal: cascade / parse <= 1.0); then an 8-part descendant
// selector over a 256-deep chain through the animation-target matcher against the cascade's
// greedy matcher on the same chain (goal: <= 10x).

#include "bench/support/mk_bench_random.h"
#include "bench/support/mk_timed_runs.h"
#include "pictavia/src/animation/css/mk_css_animations_selector_matching.h"
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The rules declare properties from this list and each node is then asked for all of them, so a
// change here alters both the style sheet and the number of lookups.
const QStringList kProperties = {
    QStringLiteral("fill"),         QStringLiteral("stroke"),          QStringLiteral("stroke-width"),
    QStringLiteral("opacity"),      QStringLiteral("fill-opacity"),    QStringLiteral("stroke-opacity"),
    QStringLiteral("font-size"),    QStringLiteral("font-family"),     QStringLiteral("font-weight"),
    QStringLiteral("font-style"),   QStringLiteral("text-anchor"),     QStringLiteral("dominant-baseline"),
    QStringLiteral("display"),      QStringLiteral("visibility"),      QStringLiteral("transform"),
    QStringLiteral("stroke-dasharray"), QStringLiteral("stroke-linecap"), QStringLiteral("stroke-linejoin"),
    QStringLiteral("marker-end"),   QStringLiteral("filter"),          QStringLiteral("clip-path"),
    QStringLiteral("mask"),         QStringLiteral("color"),           QStringLiteral("letter-spacing"),
    QStringLiteral("paint-order")};

// 600 flowchart nodes of five elements each, and 300 rules over their classes.
QString flowchart(int groups)
{
    // The seed is fixed and the rules are drawn before the body, so --groups changes the body and
    // leaves the rules as they are.
    MkBenchRandom random(171);
    QString style;
    for (int rule = 0; rule < 300; ++rule) {
        // Rules and groups draw from the same 40 classes, so a class has 300 / 40 = 7.5 rules on
        // average.
        const QString className = QStringLiteral("c%1").arg(random.below(40));
        QString selector;
        // Gives a hundred rules of each shape, and the body below has elements for each: the group
        // itself, its rect, and the text under its .label child.
        switch (rule % 3) {
        case 0:
            selector = QLatin1Char('.') + className;
            break;
        case 1:
            selector = QStringLiteral("#chart .%1 rect").arg(className);
            break;
        default:
            selector = QStringLiteral(".%1 > .label text").arg(className);
            break;
        }
        // Each arg() fills the lowest marker left, here both %2 at once: rule 7 may read "{ fill:
        // v7; mask: w7 }".
        style += selector + QStringLiteral(" { %1: v%2; %3: w%2 }\n")
                                .arg(random.pick(kProperties)).arg(rule).arg(random.pick(kProperties));
    }
    QString body;
    for (int group = 0; group < groups; ++group) {
        body += QStringLiteral("<g class='node c%1' id='flowchart-%2'><rect class='basic label-container' "
                               "width='10' height='10'/><g class='label'><text><tspan>n%2</tspan></text>"
                               "</g></g>")
                    .arg(random.below(40))
                    .arg(group);
    }
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' id='chart'><style>%1</style>"
                          "<g class='root'><g class='nodes'>%2</g></g></svg>")
        .arg(style, body);
}

// Lists the tree with parents before children. The pointers do not own their nodes, so the
// document must outlive the list; node must not be null.
void collect(const std::shared_ptr<SvgNode> &node, QList<const SvgNode *> &nodes)
{
    nodes.append(node.get());
    for (const std::shared_ptr<SvgNode> &child : node->children()) {
        collect(child, nodes);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qsizetype groupsAt = arguments.indexOf(QStringLiteral("--groups"));
    // The test for above 0 passes over both the program name and the -1 of a missing flag. Text
    // that is not a number gives 0 groups.
    const int groups = groupsAt > 0 && groupsAt + 1 < arguments.size() ? arguments.at(groupsAt + 1).toInt() : 600;

    const QString text = flowchart(groups);
    const SvgDocument document = SvgParser::parse(text);
    QList<const SvgNode *> nodes;
    collect(document.root(), nodes);
    qsizetype memoSize = 0;
    qsizetype found = 0;
    const auto [cascade, parse] = mkTimeCpuRunsInTurns(
        [&] {
            // Built inside the timed work, so its construction counts in each run. found is reset
            // as well, or it would add up over the ten runs (one cold, nine warm).
            CssCascadeResolver resolver(document.selectorRules());
            found = 0;
            for (const SvgNode *node : std::as_const(nodes)) {
                for (const QString &property : kProperties) {
                    found += resolver.resolveFromStyleRulesOnly(*node, property).has_value() ? 1 : 0;
                }
            }
            memoSize = resolver.memoSize();
        },
        [&] { (void)SvgParser::parse(text); });
    std::printf("cascade: %lld nodes, %lld rules, %lld lookups (%lld found), memo %lld keys\n",
                qlonglong(nodes.size()), qlonglong(document.selectorRules().size()),
                qlonglong(nodes.size() * kProperties.size()), qlonglong(found), qlonglong(memoSize));
    std::printf("  one paint's cascade %.3f ms, SvgParser::parse %.3f ms, ratio %.2f (goal <= 1.0)\n",
                cascade.medianMilliseconds, parse.medianMilliseconds,
                cascade.medianMilliseconds / parse.medianMilliseconds);

    // A chain the selector cannot satisfy, so both matchers do their whole search.
    auto top = std::make_shared<SvgNode>(QStringLiteral("svg"));
    // current moves down the chain while top keeps hold of its head.
    std::shared_ptr<SvgNode> current = top;
    for (int level = 0; level < 256; ++level) {
        auto next = std::make_shared<SvgNode>(QStringLiteral("a"));
        current->addChild(next);
        current = next;
    }
    auto leaf = std::make_shared<SvgNode>(QStringLiteral("b"));
    current->addChild(leaf);
    // The leaf matches b and the chain has plenty of a elements, so the missing c is what fails.
    // The six a parts fit on 256 ancestors in C(256, 6) ways, about 3.7e11, so a matcher that
    // tried each placement would not finish in useful time.
    const QList<CssSelectorRule> rules = CssParser::parseSelectorRules(QStringLiteral("c a a a a a a b { fill: x }"));
    constexpr int kRepeats = 200;
    bool anyMatch = false;
    // Wall-clock time for 200 matches per run, unlike the CPU time taken in turns above. |= does
    // not short-circuit, so each repeat calls the matcher even after a match.
    const MkTimedRuns backtracking = mkTimeRuns([&] {
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            anyMatch |= matchesCssRule(*leaf, rules.first());
        }
    });
    const MkTimedRuns greedy = mkTimeRuns([&] {
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            // A new resolver per repeat keeps what one has stored from serving the next; its
            // construction is therefore part of the greedy time.
            CssCascadeResolver resolver(rules);
            anyMatch |= !resolver.getMatchingRules(*leaf).isEmpty();
        }
    });
    std::printf("8-part descendant selector over a 256-deep chain, %d runs%s\n", kRepeats,
                anyMatch ? " (unexpected match)" : "");
    std::printf("  backtracking %.3f ms, greedy %.3f ms, ratio %.2f (goal <= 10)\n",
                backtracking.medianMilliseconds, greedy.medianMilliseconds,
                backtracking.medianMilliseconds / greedy.medianMilliseconds);
    // Missed goals and an unexpected match show in the printed lines; the exit code stays 0.
    return 0;
}
