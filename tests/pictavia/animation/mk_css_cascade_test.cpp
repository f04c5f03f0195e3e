/*
 * Checks how CssCascadeResolver finds the rules that match a node, ranks them and picks the
 * winning value of a property. Most cases parse a small picture with its style sheet, look a node
 * up by id and ask a resolver for the property; the others build nodes by hand or call the
 * specificity and nth-child code directly. A resolver remembers matched rules between calls, so
 * the tests of that memory put several questions to one resolver, while the table tests start with
 * a new one for each row.
 */
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Both texts are inserted unescaped, so they have to be valid inside the XML. The style is
// optional because some tests need only the tree.
SvgDocument picture(const char *body, const char *style = "")
{
    return SvgParser::parse(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><style>%1</style>%2</svg>")
                                .arg(QString::fromUtf8(style), QString::fromUtf8(body)));
}

// Builds a new resolver on each call, so nothing remembered from one table row can affect the
// next. An empty result means that no rule supplied the property; a missing node gives the same
// result but also records a test failure.
std::optional<QString> styleValue(const SvgDocument &document, const char *id, const char *property)
{
    const std::shared_ptr<SvgNode> node = document.getElementById(QString::fromUtf8(id));
    EXPECT_TRUE(node) << id;
    CssCascadeResolver resolver(document.selectorRules());
    return node ? resolver.resolveFromStyleRulesOnly(*node, QString::fromUtf8(property)) : std::nullopt;
}

// Whether the selector matches the node with the id "t" of the body.
bool selectorMatches(const char *selector, const char *body)
{
    // The joined string is a temporary that lasts until the end of this statement, long enough for
    // picture to copy its characters into a QString.
    const SvgDocument document = picture(body, (std::string(selector) + " { fill: hit }").c_str());
    return styleValue(document, "t", "fill").has_value();
}

// Hangs depth nested g elements below top and returns the deepest, or top itself for a depth of 0.
std::shared_ptr<SvgNode> chainUnder(const std::shared_ptr<SvgNode> &top, int depth)
{
    std::shared_ptr<SvgNode> current = top;
    for (int level = 0; level < depth; ++level) {
        auto next = std::make_shared<SvgNode>(QStringLiteral("g"));
        current->addChild(next);
        current = next;
    }
    return current;
}

} // namespace

TEST(CssCascade, RanksByImportanceThenSpecificityThenSourceOrder)
{
    const char *rect = "<rect id='a' class='c'/>";
    struct Case {
        const char *style;
        const char *expected;
    };
    // Importance is settled first, so an important rect rule beats the #a rule. The marker is
    // recognised in lower case only: "!IMPORTANT" leaves the rect rule ranked by specificity, and
    // it loses to #a. A declaration with nothing before the marker is ignored, so the earlier ".c"
    // value stands.
    const Case cases[] = {
        {"rect { fill: red } #a { fill: blue }", "blue"},
        {"#a { fill: blue } rect { fill: red }", "blue"},
        {"rect { fill: red !important } #a { fill: blue }", "red"},
        {"rect { fill: red !IMPORTANT } #a { fill: blue }", "blue"},
        {".c { fill: one } .c { fill: two }", "two"},
        {".c { fill: one } .c { fill: !important }", "one"},
        {"rect { fill: red   !important  } rect { fill: blue }", "red"},
        {"rect { FILL: red }", nullptr},
        {"circle { fill: red }", nullptr},
    };
    for (const Case &item : cases) {
        // The name is asked for with spaces and a capital to show that the query is trimmed and
        // lowercased. The declaration's own name is not, which is why the row with "FILL" finds
        // nothing.
        const std::optional<QString> value = styleValue(picture(rect, item.style), "a", " Fill ");
        EXPECT_EQ(value, item.expected ? std::optional<QString>(QString::fromUtf8(item.expected)) : std::nullopt)
            << item.style;
    }
}

TEST(CssCascade, MatchesSelectorsAgainstTheTree)
{
    struct Case {
        const char *selector;
        const char *body;
        bool expected;
    };
    // A use or symbol element ends the walk to the ancestors, so "g rect" does not reach a g
    // outside it. Tags match in either case but ids do not: "RECT" finds the rect while "#T"
    // misses the id "t". The of-type positions ignore the case of tags too, so a RECT before the
    // rect makes the rect second of its type. An empty prefix in [href^=''] matches when the
    // attribute is present and fails when it is absent.
    const Case cases[] = {
        {"g rect", "<g><a><rect id='t'/></a></g>", true},
        {"g rect", "<g><use><rect id='t'/></use></g>", false},
        {"g rect", "<g><symbol><rect id='t'/></symbol></g>", false},
        {"a + b", "<a/><c/><b id='t'/>", false},
        {"a ~ b", "<a/><c/><b id='t'/>", true},
        {"a + b", "<c/><a/><b id='t'/>", true},
        {"g > rect:first-child", "<g><circle/><rect id='t'/></g>", false},
        {"g > rect:first-child", "<g><rect id='t'/><circle/></g>", true},
        {":root", "<g id='t'/>", true},
        {":root", "<g><g id='t'/></g>", false},
        {"rect:hover", "<rect id='t'/>", false},
        {"[class~=b]", "<rect id='t' class='a b'/>", true},
        {"[class~=b]", "<rect id='t' class='ab'/>", false},
        {"[href^='']", "<a id='t' href='x'/>", true},
        {"[href^='']", "<a id='t'/>", false},
        {"[lang|=en]", "<a id='t' lang='en-GB'/>", true},
        {"[title='A' i]", "<a id='t' title='a'/>", true},
        {"[title='A']", "<a id='t' title='a'/>", false},
        {"RECT", "<rect id='t'/>", true},
        {"#T", "<rect id='t'/>", false},
        {"rect:not(.x)", "<rect id='t' class='y'/>", true},
        {"rect:not(.x)", "<rect id='t' class='x'/>", false},
        {":empty", "<g id='t'/>", true},
        {":empty", "<g id='t'><rect/></g>", false},
        {"g:only-child", "<g><g id='t'/></g>", true},
        {"rect:last-of-type", "<g><rect/><rect id='t'/><circle/></g>", true},
        {"rect:first-of-type", "<g><circle/><RECT/><rect id='t'/></g>", false},
        {"rect:only-of-type", "<g><circle/><rect id='t'/></g>", true},
        {"g > rect:nth-last-of-type(1)", "<g><rect id='t'/><circle/></g>", true},
        {"g > rect:nth-last-of-type(1)", "<g><rect id='t'/><rect/></g>", false},
        // Compounds left of descendant and child combinators are ancestors; left of a sibling
        // combinator they are not, and tags match in any case.
        {"#chart .c1 rect", "<g id='chart'><g class='c1'><rect id='t'/></g></g>", true},
        {"#chart .c1 rect", "<g id='chart'><g class='c2'><rect id='t'/></g></g>", false},
        {"#chart .c1 rect", "<g id='chart' class='c1'><g><rect id='t'/></g></g>", false},
        {".c1 > .label text", "<g class='c1'><g class='label'><text id='t'/></g></g>", true},
        {".c1 > .label text", "<g class='c1'><g><g class='label'><text id='t'/></g></g></g>", false},
        {".x + .y rect", "<g class='x'/><g class='y'><rect id='t'/></g>", true},
        {".x ~ g > rect", "<g class='x'/><circle/><g><rect id='t'/></g>", true},
        {"G .c1 > RECT", "<g><g class='c1'><rect id='t'/></g></g>", true},
        {".t rect", "<rect id='t' class='t'/>", false},
        // Selectors that do not parse fall back to the id, classes and tag written in them.
        {"rect.a:unknown", "<rect id='t' class='a'/>", true},
        {"circle.a:unknown", "<rect id='t' class='a'/>", false},
    };
    for (const Case &item : cases) {
        EXPECT_EQ(selectorMatches(item.selector, item.body), item.expected) << item.selector << " over " << item.body;
    }
}

TEST(CssCascade, RootAlsoMatchesChildrenOfAnySvgElement)
{
    // The rect is far from the document's root, yet its parent is an svg element, and that is what
    // the match depends on.
    EXPECT_TRUE(selectorMatches(":root", "<g><svg><rect id='t'/></svg></g>"));
}

TEST(CssCascade, NthChildPositions)
{
    const SvgDocument document = picture("<g><rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/><rect/></g>");
    // Takes the first child of the root as the group, which relies on the style element not being
    // kept among the root's children.
    const std::shared_ptr<SvgNode> group = document.root()->children().first();
    struct Case {
        const char *argument;
        QList<int> positions;
    };
    // For "-n+3" the steps n = 0, 1, 2 give positions 3, 2, 1, and later steps fall below 1. The
    // last two rows use the limits of a signed 64-bit integer. In the first of them n = 0 gives a
    // position far beyond ten and n = 1 gives -1, so nothing matches, and the calculation has to
    // cope with such operands without a false match.
    const Case cases[] = {
        {"2n+1", {1, 3, 5, 7, 9}},
        {"-n+3", {1, 2, 3}},
        {"3", {3}},
        {"even", {2, 4, 6, 8, 10}},
        {"-9223372036854775808n+9223372036854775807", {}},
        {"9223372036854775807n-9223372036854775808", {}},
    };
    for (const Case &item : cases) {
        const std::optional<CssNthPseudoClass> nth =
            CssNthPseudoClass::parse(CssNthType::nthChild, QString::fromUtf8(item.argument));
        ASSERT_TRUE(nth) << item.argument;
        QList<int> positions;
        // Children are indexed from 0 while CSS positions count from 1, hence the added one when a
        // match is stored.
        for (int index = 0; index < group->children().size(); ++index) {
            if (CssCascadeResolver::matchNthPseudoClass(*nth, *group->children().at(index))) {
                positions.append(index + 1);
            }
        }
        EXPECT_EQ(positions, item.positions) << item.argument;
    }
}

// With 99 g elements in between, text is the hundredth ancestor of the rect and is still found.
// One more level makes it the hundred and first, and the walk ends before it.
TEST(CssCascade, DescendantWalkStopsAfterAHundredAncestors)
{
    const QList<CssSelectorRule> rules = CssParser::parseSelectorRules(QStringLiteral("text rect { fill: hit }"));
    for (const auto &[depth, expected] : {std::pair(99, true), std::pair(100, false)}) {
        auto top = std::make_shared<SvgNode>(QStringLiteral("text"));
        auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
        chainUnder(top, depth)->addChild(rect);
        CssCascadeResolver resolver(rules);
        EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("fill")).has_value(), expected) << depth;
    }
}

TEST(CssCascade, MemoSharesMatchedRulesOnlyBetweenNodesTheTreeCannotTellApart)
{
    // Three rects have the same tag and class, but only the first is a first child: the second
    // follows it in the group, and the third follows the group. A memo keyed by tag and class
    // alone would mix them up.
    const SvgDocument document = picture("<g><rect class='k'/><rect class='k'/></g><rect class='k'/>",
                                         "rect:first-child { fill: hit } .k { stroke: s }");
    const QList<std::shared_ptr<SvgNode>> rects = document.getElementsByTag(QStringLiteral("rect"));
    ASSERT_EQ(rects.size(), 3);
    CssCascadeResolver resolver(document.selectorRules());
    // Asked in an order where the memo once handed the first answer to every later node.
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rects[1], QStringLiteral("fill")), std::nullopt);
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rects[0], QStringLiteral("fill")), u"hit");
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rects[2], QStringLiteral("fill")), std::nullopt);
    // The stroke comes from ".k", which matches the three rects, so both remembered sets of rules
    // have to supply it. These questions add no entry to the memo.
    for (const std::shared_ptr<SvgNode> &rect : rects) {
        EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("stroke")), u"s");
    }
    // The second and third rect share one entry; the first has its own.
    EXPECT_EQ(resolver.memoSize(), 2);
}

TEST(CssCascade, DescendantRulesFollowEachNodesAncestors)
{
    // A diagram's plain background rects come first, the ones inside labels later.
    const SvgDocument document = picture(
        "<rect id='outside' class='background'/><g class='label'><rect id='inside' class='background'/></g>"
        "<g class='label'><g><rect id='deeper' class='background'/></g></g>",
        ".label rect { fill: white } .background { fill: black }");
    // One resolver answers for the three rects in document order. They share tag and class, so the
    // black found for the first must not be reused for the two inside labels. There ".label rect"
    // wins with specificity (0, 1, 1) over (0, 1, 0), although it comes earlier in the sheet.
    CssCascadeResolver resolver(document.selectorRules());
    for (const auto &[id, fill] : {std::pair("outside", "black"), std::pair("inside", "white"),
                                   std::pair("deeper", "white")}) {
        const std::shared_ptr<SvgNode> node = document.getElementById(QString::fromUtf8(id));
        ASSERT_TRUE(node) << id;
        EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("fill")),
                  QString::fromUtf8(fill))
            << id;
    }
}

TEST(CssSpecificity, CountsOnTheSelectorText)
{
    struct Case {
        const char *selector;
        CssSpecificity expected;
    };
    // The three numbers count ids, then classes with attributes and pseudo-classes, then tags with
    // pseudo-elements. So "a::before:hover" is (0, 1, 2): one for :hover, and two for a and
    // ::before. The universal selector adds nothing, and empty text gives zeros. In "rect:not(.x)"
    // both the :not and the class inside it count, which makes two in the middle. The no-break and
    // ideographic spaces separate compounds just as a plain space does.
    const Case cases[] = {
        {"#a .b rect", {1, 1, 1}},
        {"rect:not(.x)", {0, 2, 1}},
        {"*", {0, 0, 0}},
        {"li::before", {0, 0, 2}},
        {"", {0, 0, 0}},
        {"g > rect[x='1.5']", {0, 2, 2}},
        {"a[title~=b]", {0, 0, 1}},
        {"* + .a:hover", {0, 2, 0}},
        {"a::before:hover", {0, 1, 2}},
        {":::x", {0, 0, 1}},
        {"a:-x", {0, 1, 1}},
        {"[a][b]", {0, 2, 0}},
        {"[[a]", {0, 1, 0}},
        {"[]x]", {0, 0, 0}},
        {"rect[x", {0, 0, 1}},
        {"a>b+c~d", {0, 0, 4}},
        {"#a#b.c", {2, 1, 0}},
        {"  g\u00A0\u3000rect  ", {0, 0, 2}},
        {"* *", {0, 0, 0}},
        {"*.a", {0, 1, 0}},
    };
    for (const Case &item : cases) {
        EXPECT_EQ(CssSpecificityCalculator::calculate(QString::fromUtf8(item.selector)), item.expected)
            << item.selector << " gave "
            << CssSpecificityCalculator::calculate(QString::fromUtf8(item.selector)).toString().toStdString();
    }
    // The text form has four numbers, and a value built from three prints 0 in front of them.
    EXPECT_EQ(CssSpecificity(1, 2, 3).toString(), u"CssSpecificity(0, 1, 2, 3)");
    // The numbers are compared from left to right and do not carry over, so nine classes and nine
    // tags still rank below one id. The tests look only at the sign of the result.
    EXPECT_LT(CssSpecificity(0, 9, 9).compareTo(CssSpecificity(1, 0, 0)), 0);
    EXPECT_GT(CssSpecificity(0, 1, 0).compareTo(CssSpecificity(0, 0, 9)), 0);
}

TEST(CssCascade, RulesFiledByIdClassAndTagKeepTheirOrder)
{
    // The node's names reach rules filed under an id, two classes and a tag, and the universal
    // rule has to be merged in as well. The class k is written twice in the attribute, which must
    // not make a ".k" rule appear twice, and the tag RECT has to find the rule for rect.
    const SvgDocument document = picture("<RECT id='a' class='j k k'/>",
                                         ".k { stroke: one } #a { fill: id } .j { stroke: two } rect { fill: tag } "
                                         "* { opacity: any } .k { stroke: three } x:bogus( { fill: no }");
    const std::shared_ptr<SvgNode> node = document.getElementById(QStringLiteral("a"));
    ASSERT_TRUE(node);
    CssCascadeResolver resolver(document.selectorRules());
    QStringList matched;
    // The expected list is the sheet's own order, with the two ".k" rules at their separate places
    // and the unparsable rule absent. If the rules were gathered name by name and left unsorted,
    // both ".k" rules would stand together.
    for (const CssCascadeResolver::MatchedRule &rule : resolver.getMatchingRules(*node)) {
        matched.append(rule.rule->selectorText());
    }
    EXPECT_EQ(matched, QStringList({QStringLiteral(".k"), QStringLiteral("#a"), QStringLiteral(".j"),
                                    QStringLiteral("rect"), QStringLiteral("*"), QStringLiteral(".k")}));
    // The three stroke rules have equal specificity, so the last in the sheet wins. For fill, the
    // id rule wins over the later tag rule.
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("stroke")), u"three");
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("fill")), u"id");
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("opacity")), u"any");
}

// Checks that remembered winners depend on what the node looks like at the time of the question,
// and on the content of the property name.
TEST(CssCascade, RememberedWinnersFollowANodeWhoseClassChanges)
{
    const QList<CssSelectorRule> rules = CssParser::parseSelectorRules(
        QStringLiteral(".a { fill: red; stroke: navy } .b { fill: blue }"));
    auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"), std::nullopt, QStringLiteral("a"));
    CssCascadeResolver resolver(rules);
    // Asked by different strings of the same name, and interleaved with another property.
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("fill")), u"red");
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("stroke")), u"navy");
    // This string has its own storage and other letter case, so the answer cannot come from
    // comparing addresses of strings.
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QString::fromLatin1("FILL")), u"red");
    // The class changes without a word to the resolver, so it has to notice the change by itself
    // at the next question. Stroke then has no value, because only ".a" sets it.
    rect->setClassName(QString::fromLatin1("b"));
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("fill")), u"blue");
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("stroke")), std::nullopt);
    // Going back to the first class must give the first answer again, not the winner remembered
    // for "b".
    rect->setClassName(QString::fromLatin1("a"));
    EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*rect, QStringLiteral("fill")), u"red");
}

TEST(CssCascade, EveryKindOfRuleIsFoundThroughTheIndex)
{
    // The node is filed under its id, each of its classes and its tag; rules filed under other
    // names, universal rules, attribute and pseudo-class rules and rules with combinators must all
    // still be found, and the winner ranked as if every rule had been tested.
    const char *body = "<g id='top' class='outer'><rect/><rect id='t' class='a b' x='1'/></g>";
    struct Case {
        const char *style;
        const char *expected;
    };
    // Rows with one rule test whether it is found at all. Rows with two test the ranking across
    // different filings. "#top rect" is (1, 0, 1) and beats "#t" at (1, 0, 0), but loses to "#t.a"
    // at (1, 1, 0). ".a.b.b" counts three classes and still loses to one id. An attribute and a
    // class weigh the same, so the later of the two wins. Importance comes before specificity,
    // which lets the universal rule beat an id.
    const Case cases[] = {
        {"#t { fill: id }", "id"},
        {"#other { fill: id }", nullptr},
        {".b { fill: second-class }", "second-class"},
        {".a.b { fill: both }", "both"},
        {".a.c { fill: both }", nullptr},
        {"rect { fill: tag }", "tag"},
        {"RECT { fill: tag }", "tag"},
        {"* { fill: any }", "any"},
        {"[x] { fill: attribute }", "attribute"},
        {"[x='2'] { fill: attribute }", nullptr},
        {":last-child { fill: last }", "last"},
        {":first-child { fill: first }", nullptr},
        {"#top > .a { fill: child }", "child"},
        {".outer .b { fill: descendant }", "descendant"},
        {".inner .b { fill: descendant }", nullptr},
        {"rect + rect { fill: sibling }", "sibling"},
        {"rect ~ #t { fill: sibling }", "sibling"},
        {"circle ~ #t { fill: sibling }", nullptr},
        {"rect:not(.c) { fill: not }", "not"},
        // Ties in specificity go to the later rule, whichever names it is filed under.
        {".b { fill: class-b } .a { fill: class-a }", "class-a"},
        {".a { fill: class-a } .b { fill: class-b }", "class-b"},
        {"#t { fill: id } .a.b.b { fill: classes }", "id"},
        {"[x] { fill: attribute } .a { fill: class }", "class"},
        {".a { fill: class } [x] { fill: attribute }", "attribute"},
        {"rect { fill: tag } * { fill: any }", "tag"},
        {"#t { fill: id } #top rect { fill: deep }", "deep"},
        {"#top rect { fill: deep } #t.a { fill: id-class }", "id-class"},
        {"#top #t { fill: two-ids } #t { fill: id }", "two-ids"},
        {"* { fill: any !important } #t { fill: id }", "any"},
        {".a { fill: one !important } .b { fill: two !important }", "two"},
        {"#t { fill: id !important } .b { fill: class !important }", "id"},
        {"x:bogus( { fill: no } .a { fill: class }", "class"},
    };
    for (const Case &item : cases) {
        // Each row parses its own document and gets its own resolver, so a rule is found through
        // an index built from that row's sheet alone.
        const std::optional<QString> value = styleValue(picture(body, item.style), "t", "fill");
        EXPECT_EQ(value, item.expected ? std::optional<QString>(QString::fromUtf8(item.expected)) : std::nullopt)
            << item.style;
    }
}

// The memo is keyed by the set of matched rules and not by the node's tag, id or class text. A
// change to that key shows up here as a different number of entries.
TEST(CssCascade, NodesThatMatchTheSameRulesShareOneEntry)
{
    const SvgDocument document = picture("<rect id='one' class='k'/><circle id='two' class='k z'/>"
                                         "<rect id='three' class='k m'/><g id='four'><rect class='k'/></g>",
                                         ".k { fill: red } .m { fill: blue } g rect { stroke: s }");
    CssCascadeResolver resolver(document.selectorRules());
    const std::shared_ptr<SvgNode> four = document.getElementById(QStringLiteral("four"));
    ASSERT_TRUE(four);
    // The expected fill and the presence of a stroke are checked while entries are being shared,
    // so a node given the wrong entry fails here before the count is looked at. For "three", the
    // ".k" and ".m" rules tie in specificity, and the later one makes it blue.
    for (const auto &[node, fill, stroke] :
         {std::tuple(document.getElementById(QStringLiteral("one")), "red", false),
          std::tuple(document.getElementById(QStringLiteral("two")), "red", false),
          std::tuple(document.getElementById(QStringLiteral("three")), "blue", false),
          std::tuple(four->children().first(), "red", true)}) {
        ASSERT_TRUE(node);
        EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("fill")), QString::fromUtf8(fill));
        EXPECT_EQ(resolver.resolveFromStyleRulesOnly(*node, QStringLiteral("stroke")).has_value(), stroke);
    }
    // "one" and "two" differ in tag and class text but match only ".k"; "three" matches ".k" and
    // ".m", the rect in the group ".k" and "g rect"; the group itself matches nothing.
    resolver.resolveFromStyleRulesOnly(*four, QStringLiteral("fill"));
    // Five nodes lead to four entries: ".k" alone, ".k" with ".m", ".k" with "g rect", and the
    // empty set. A node that matches nothing therefore takes an entry too.
    EXPECT_EQ(resolver.memoSize(), 4);
}
