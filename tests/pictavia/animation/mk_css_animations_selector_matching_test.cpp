/*
 * Runs CSS selectors against small SVG trees and checks which nodes matchesCssRule accepts. The
 * table cases go through judge, which parses a picture and asks both that matcher and
 * CssCascadeResolver, so the places where the two give different answers are pinned side by side.
 * Further tests build SvgNode trees by hand for deep chains and unparsed selectors, and the last
 * one compares matches with element indices stored in a JSON fixture. Nodes travel as references
 * or raw pointers, so the tree that owns them has to outlive the comparison.
 */
#include "pictavia/src/animation/css/mk_css_animations_selector_matching.h"
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Both verdicts start as false, which is what judge returns after a failed setup.
struct Verdicts
{
    bool animation = false;
    bool cascade = false;
};

// How both matchers judge the selector against the node with the id "t" of the body.
Verdicts judge(const char *selector, const char *body)
{
    // The two-argument arg fills %1 and %2 in one pass, so placeholder-like text in the selector
    // is not substituted again. Both texts go into the XML unescaped, so a selector row must not
    // hold a bare "<".
    const SvgDocument document = SvgParser::parse(
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><style>%1 { fill: hit }</style>%2</svg>")
            .arg(QString::fromUtf8(selector), QString::fromUtf8(body)));
    const std::shared_ptr<SvgNode> node = document.getElementById(QStringLiteral("t"));
    // EXPECT is used because the ASSERT macros need a function returning void. The guard below
    // then stops a missing node or rule from being dereferenced, while the failure stays recorded.
    EXPECT_TRUE(node) << body;
    EXPECT_EQ(document.selectorRules().size(), 1) << selector;
    if (!node || document.selectorRules().isEmpty()) {
        return {};
    }
    CssCascadeResolver resolver(document.selectorRules());
    // The sheet has one rule and it sets fill, so a resolved fill means that the cascade accepted
    // the selector.
    return {matchesCssRule(*node, document.selectorRules().first()),
            resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("fill")).has_value()};
}

// Hangs depth new elements below top, one inside the other, and returns the deepest so that a leaf
// can be added there. A depth of 0 returns top itself.
std::shared_ptr<SvgNode> chain(const std::shared_ptr<SvgNode> &top, const QString &tag, int depth)
{
    std::shared_ptr<SvgNode> current = top;
    for (int level = 0; level < depth; ++level) {
        auto next = std::make_shared<SvgNode>(tag);
        current->addChild(next);
        current = next;
    }
    return current;
}

// Appends a node before its children, so a node's place in the list is its document order with the
// start node at 0. The fixture's element indices are compared with these places. The pointers own
// nothing.
void collectElements(const SvgNode &node, QList<const SvgNode *> &into)
{
    into.append(&node);
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        collectElements(*child, into);
    }
}

} // namespace

TEST(CssAnimationTargetMatching, DiffersFromTheCascadeWhereIntended)
{
    struct Case {
        const char *selector;
        const char *body;
        bool animation;
        bool cascade;
    };
    // The rows with unequal verdicts show the differences: the animation matcher compares tags by
    // letter case, lets :hover and :focus pass, and walks through a use element. It also
    // backtracks. For "a > b c" the nearest b above c has another b as parent, so only the outer
    // b, whose parent is a, fits. For "a + b ~ c" over a, b, b, x, c the nearer b follows a b, and
    // the farther one follows a.
    const Case cases[] = {
        {"RECT", "<rect id='t'/>", false, true},
        {"rect", "<rect id='t'/>", true, true},
        {"rect:hover", "<rect id='t'/>", true, false},
        {"a:focus > rect", "<a><rect id='t'/></a>", true, false},
        {"a > b c", "<a><b><b><c id='t'/></b></b></a>", true, false},
        {"g rect", "<g><use><rect id='t'/></use></g>", true, false},
        {"a:not(b)c", "<x><c id='t'/></x>", true, false},
        {"a + b", "<a/><c/><b id='t'/>", false, false},
        {"a ~ b", "<a/><c/><b id='t'/>", true, true},
        {"a ~ b + c", "<a/><b/><x/><b/><c id='t'/>", true, true},
        {"a + b ~ c", "<a/><b/><b/><x/><c id='t'/>", true, false},
        {"a + b ~ c", "<b/><a/><x/><b/><c id='t'/>", false, false},
        {"g > rect:first-child", "<g><circle/><rect id='t'/></g>", false, false},
        {"rect:not(.x)", "<rect id='t' class='x y'/>", false, false},
        {"[class~=b]", "<rect id='t' class='a b'/>", true, true},
        {":nth-child(2n)", "<g><rect/><rect id='t'/></g>", true, true},
        {":root", "<g><svg><rect id='t'/></svg></g>", true, true},
        {"#t", "<rect id='t'/>", true, true},
        {".k", "<rect id='t' class='j k'/>", true, true},
    };
    for (const Case &item : cases) {
        const Verdicts verdicts = judge(item.selector, item.body);
        EXPECT_EQ(verdicts.animation, item.animation) << item.selector << " over " << item.body;
        EXPECT_EQ(verdicts.cascade, item.cascade) << "cascade: " << item.selector << " over " << item.body;
    }
}

TEST(CssAnimationTargetMatching, UnparsedSelectorsCompareTheRawText)
{
    const auto declarations = std::make_shared<const CssDeclarations>();
    struct Case {
        const char *selector;
        const char *tag;
        const char *id;
        const char *classText;
        bool expected;
    };
    // A leading "#" compares the rest with the id, a leading "." with one whole class name, and
    // other text with the tag, letter case included. So ".%k" finds "%k" in the class text "j %k"
    // but not in "%kk".
    const Case cases[] = {
        {"#%a", "rect", "%a", "", true},
        {"#%a", "rect", "%b", "", false},
        {".%k", "rect", "", "j %k", true},
        {".%k", "rect", "", "%kk", false},
        {"%rect", "%rect", "", "", true},
        {"%rect", "%RECT", "", "", false},
    };
    for (const Case &item : cases) {
        const CssSelectorRule rule(QString::fromUtf8(item.selector), declarations);
        // Without this check a selector that did parse would run the ordinary matcher and the row
        // would no longer test the raw text.
        ASSERT_FALSE(rule.parsedSelector()) << item.selector;
        // Empty text in the table stands for an absent attribute, not for one with an empty value.
        const auto optionalText = [](const char *text) {
            return *text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
        };
        const SvgNode node(QString::fromUtf8(item.tag), optionalText(item.id), optionalText(item.classText));
        EXPECT_EQ(matchesCssRule(node, rule), item.expected) << item.selector << " on " << item.tag;
    }
}

// Puts 300 g elements between text and rect, well past the hundred ancestors at which the
// cascade's own walk gives up.
TEST(CssAnimationTargetMatching, WalksAnyNumberOfAncestors)
{
    const QList<CssSelectorRule> rules = CssParser::parseSelectorRules(QStringLiteral("text rect { fill: hit }"));
    auto top = std::make_shared<SvgNode>(QStringLiteral("text"));
    auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
    chain(top, QStringLiteral("g"), 300)->addChild(rect);
    EXPECT_TRUE(matchesCssRule(*rect, rules.first()));
}

TEST(CssAnimationTargetMatching, FailingBacktrackingOverADeepChainStaysBounded)
{
    // A plain backtracking search would try about 10^13 combinations of ancestors here.
    const QList<CssSelectorRule> rules =
        CssParser::parseSelectorRules(QStringLiteral("c a a a a a a a b { fill: hit }"));
    auto top = std::make_shared<SvgNode>(QStringLiteral("svg"));
    auto leaf = std::make_shared<SvgNode>(QStringLiteral("b"));
    // Choosing 7 of these 256 a elements in order is what gives the figure above, since 256^7 / 7!
    // is about 1.4 * 10^13.
    chain(top, QStringLiteral("a"), 256)->addChild(leaf);
    EXPECT_FALSE(matchesCssRule(*leaf, rules.first()));
    // A child combinator makes the chain backtrack; remembering failed steps keeps it linear.
    const QList<CssSelectorRule> mixed =
        CssParser::parseSelectorRules(QStringLiteral("c > a a a a a a b { fill: hit }"));
    EXPECT_FALSE(matchesCssRule(*leaf, mixed.first()));
    // Only the topmost a has svg as its parent, so the leftmost a of the selector must land at the
    // far end of the chain. A matcher that kept the nearest choice for each step would miss this
    // match.
    const QList<CssSelectorRule> mixedReachable =
        CssParser::parseSelectorRules(QStringLiteral("svg > a a a a a a b { fill: hit }"));
    EXPECT_TRUE(matchesCssRule(*leaf, mixedReachable.first()));
    const QList<CssSelectorRule> reachable =
        CssParser::parseSelectorRules(QStringLiteral("svg a a a a a a a b { fill: hit }"));
    EXPECT_TRUE(matchesCssRule(*leaf, reachable.first()));
}

TEST(CssAnimationTargetMatching, PreviousSiblingsAreNearestFirst)
{
    auto group = std::make_shared<SvgNode>(QStringLiteral("g"));
    for (const char *id : {"one", "two", "three"}) {
        group->addChild(std::make_shared<SvgNode>(QStringLiteral("rect"), QString::fromUtf8(id)));
    }
    // The node itself is left out, so the last of three children has two previous siblings. A
    // first child and a node without a parent both give an empty list.
    const QList<const SvgNode *> siblings = previousSiblings(*group->children().last());
    ASSERT_EQ(siblings.size(), 2);
    EXPECT_EQ(siblings[0]->id(), u"two");
    EXPECT_EQ(siblings[1]->id(), u"one");
    EXPECT_TRUE(previousSiblings(*group->children().first()).isEmpty());
    EXPECT_TRUE(previousSiblings(*group).isEmpty());
}

// Random selectors over random trees (tools/pictavia/mk_make_css_select_fixtures.mjs) against
// css-select in XML mode: the same elements match, in each tree the generator checked.
TEST(CssAnimationTargetMatching, AgreesWithCssSelectOnRandomSelectors)
{
    QFile file(mkTestFixturePath(QStringLiteral("pictavia/css_select_differential.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray trees = fixture.value(QLatin1String("trees")).toArray();
    const QJsonArray selectors = fixture.value(QLatin1String("selectors")).toArray();
    // The exact counts catch a truncated or unreadable fixture, which would otherwise leave the
    // loops with little or nothing to compare.
    ASSERT_EQ(trees.size(), 50);
    ASSERT_EQ(selectors.size(), 2000);

    // Keeps the parsed trees alive, because the lists in elements hold bare pointers into them.
    QList<SvgDocument> documents;
    QList<QList<const SvgNode *>> elements;
    for (const QJsonValue &tree : trees) {
        documents.append(SvgParser::parse(tree.toString()));
        QList<const SvgNode *> nodes;
        ASSERT_TRUE(documents.last().root());
        collectElements(*documents.last().root(), nodes);
        elements.append(nodes);
    }
    // Matching is tested without reading declarations, so one empty set serves for the 2000 rules.
    const auto shared = std::make_shared<const CssDeclarations>();
    qsizetype compared = 0;
    qsizetype matched = 0;
    int disagreements = 0;
    for (const QJsonValue &value : selectors) {
        const QJsonObject entry = value.toObject();
        const QString text = entry.value(QLatin1String("selector")).toString();
        const CssSelectorRule rule(text, shared);
        ASSERT_TRUE(rule.parsedSelector()) << text.toStdString();
        for (const QJsonValue &checkValue : entry.value(QLatin1String("checks")).toArray()) {
            // A check is a pair: the index of a tree, then the indices of the elements expected to
            // match in it.
            const QJsonArray check = checkValue.toArray();
            const int tree = check.at(0).toInt();
            QList<int> expected;
            for (const QJsonValue &index : check.at(1).toArray()) {
                expected.append(index.toInt());
            }
            // Filled in ascending order. The list comparison below is sensitive to order, so the
            // fixture has to list its indices ascending too.
            QList<int> ours;
            const QList<const SvgNode *> &nodes = elements.at(tree);
            for (qsizetype index = 0; index < nodes.size(); ++index) {
                if (matchesCssRule(*nodes[index], rule)) {
                    ours.append(int(index));
                }
            }
            ++compared;
            matched += expected.size();
            // The counter rises only when the lists differ, and the report stops after ten while
            // the counting goes on to the final check.
            if (ours != expected && ++disagreements <= 10) {
                ADD_FAILURE() << text.toStdString() << " over " << trees.at(tree).toString().toStdString()
                              << "\n  ours: " << QJsonDocument(QJsonArray::fromVariantList(
                                                     QVariantList(ours.begin(), ours.end())))
                                                     .toJson(QJsonDocument::Compact)
                                                     .toStdString()
                              << "\n  css-select: "
                              << QJsonDocument(check.at(1).toArray()).toJson(QJsonDocument::Compact).toStdString();
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(compared, 10000);
    // The generator's trees and selectors do match things: an empty fixture would agree trivially.
    EXPECT_GT(matched, 2000);
}
