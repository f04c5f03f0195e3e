/*
 * Checks how var() references are replaced by custom properties that are stored on SVG nodes. Each
 * test records declarations on one or more nodes and then resolves a value from a starting node.
 * The search climbs from that node to the root, then asks the lookup installed by a
 * CssCustomPropertyLookupScope, and last takes the fallback written in the reference. Further
 * tests cover loops, runaway growth and the store that each node keeps in an attribute.
 */
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <gtest/gtest.h>

namespace {

// Holds all three levels itself, so the ancestors stay alive while a test resolves from child.
struct Tree
{
    std::shared_ptr<SvgNode> grandparent = std::make_shared<SvgNode>(QStringLiteral("svg"));
    std::shared_ptr<SvgNode> parent = std::make_shared<SvgNode>(QStringLiteral("g"));
    std::shared_ptr<SvgNode> child = std::make_shared<SvgNode>(QStringLiteral("rect"));

    Tree()
    {
        grandparent->addChild(parent);
        parent->addChild(child);
    }
};

void record(SvgNode &node, const QString &declarations)
{
    SvgNodeCssVariablesExtension::parseAndSetCustomProperties(node, declarations);
}

} // namespace

TEST(CssVariableResolver, ResolvesTheCaseTable)
{
    Tree tree;
    record(*tree.grandparent, QStringLiteral("--r: 200; --far: grand; --both: outer"));
    record(*tree.child, QStringLiteral("fill: red; --both: inner;--Accent:upper;--accent:lower"));
    // A second call adds to the store and does not clear it: --both from the line above is still
    // found below.
    record(*tree.child, QStringLiteral("--loop-a: var(--loop-b); --loop-b: var(--loop-a)"));
    struct Case {
        const char *value;
        const char *expected;
    };
    // A fallback is everything after the first comma, so "1px, 2px" comes back whole. Without a
    // value or a fallback the reference becomes empty text. An unclosed reference stays as
    // written, but a complete one inside it is still replaced, which gives "var(--x, 200".
    // Property names and the word var are case-sensitive.
    const Case cases[] = {
        {"var(--gap)", ""},
        {"var(--gap, 4px)", "4px"},
        {"var(--gap,)", ""},
        {"var(--a, var(--b, blue))", "blue"},
        {"var(--f, 1px, 2px)", "1px, 2px"},
        {"rgb(var(--r), 0, 0)", "rgb(200, 0, 0)"},
        {"VAR(--x)", "VAR(--x)"},
        {"Var(--x)", "Var(--x)"},
        {"var(--x", "var(--x"},
        {"var(--x, var(--r)", "var(--x, 200"},
        {"var(--both)", "inner"},
        {"var(--far)", "grand"},
        {"var(--Accent) var(--accent)", "upper lower"},
        {"none", "none"},
    };
    for (const Case &item : cases) {
        EXPECT_EQ(CssVariableResolver::resolveValue(QString::fromUtf8(item.value), *tree.child),
                  QString::fromUtf8(item.expected))
            << item.value;
    }
    // The two properties name each other, so the resolver has to give up; it leaves a reference in
    // the text and does not return an empty value.
    EXPECT_TRUE(CssVariableResolver::resolveValue(QStringLiteral("var(--loop-a)"), *tree.child).contains(u"var("));
    EXPECT_FALSE(containsVarReference(QStringLiteral("VAR(--x)")));
    EXPECT_TRUE(containsVarReference(QStringLiteral("1px var(--x)")));
}

TEST(CssVariableResolver, ReferencesInAValueResolveAgainstTheStartingNode)
{
    Tree tree;
    // --shade is found on the grandparent, but the --tone inside it is searched again from child,
    // so the result is near and not grand.
    record(*tree.grandparent, QStringLiteral("--shade: var(--tone); --tone: grand"));
    record(*tree.child, QStringLiteral("--tone: near"));
    EXPECT_EQ(CssVariableResolver::resolveValue(QStringLiteral("var(--shade)"), *tree.child), u"near");
}

TEST(CssVariableResolver, AskTheInstalledLookupAfterTheRootAndRestoreTheEarlierOne)
{
    Tree tree;
    record(*tree.parent, QStringLiteral("--own: mine"));
    {
        CssCustomPropertyLookupScope outer([](const QString &name) -> std::optional<QString> {
            return name == u"--ctx" ? std::optional<QString>(QStringLiteral("outer")) : std::nullopt;
        });
        {
            // Answers for any name, so getting "mine" for --own below proves that the node tree is
            // asked first.
            CssCustomPropertyLookupScope inner([](const QString &) -> std::optional<QString> {
                return QStringLiteral("inner");
            });
            EXPECT_EQ(CssVariableResolver::resolveValue(QStringLiteral("var(--ctx) var(--own)"), *tree.child),
                      u"inner mine");
        }
        // The inner scope has ended and the outer lookup is active again. It has no answer for
        // --no, so the fallback x is used. Scopes must end in the reverse order of their creation,
        // which the nested braces ensure.
        EXPECT_EQ(CssVariableResolver::resolveValue(QStringLiteral("var(--ctx) var(--no, x)"), *tree.child),
                  u"outer x");
    }
    EXPECT_FALSE(activeCustomPropertyLookup());
    EXPECT_EQ(CssVariableResolver::resolveValue(QStringLiteral("var(--ctx, none)"), *tree.child), u"none");
}

TEST(CssVariableResolver, SelfCopyingReferencesStopAtTheGrowthBound)
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    QString declarations = QStringLiteral("--l0: x;");
    // Each level refers eight times to the one below, so a full expansion of --l10 would hold 8 to
    // the power of 10, about 1.07 billion, copies of x.
    for (int level = 1; level <= 10; ++level) {
        QStringList references;
        for (int copy = 0; copy < 8; ++copy) {
            references.append(QStringLiteral("var(--l%1)").arg(level - 1));
        }
        declarations += QStringLiteral("--l%1: %2;").arg(level).arg(references.join(u' '));
    }
    record(*node, declarations);
    const QString resolved = CssVariableResolver::resolveValue(QStringLiteral("var(--l10)"), *node);
    // The result must stay within the bound yet exceed an eighth of it, so the resolver may not
    // give up much too early. The references left in the text show that it stopped midway.
    EXPECT_LE(resolved.size(), CssVariableResolver::kMinLengthBound);
    EXPECT_GT(resolved.size(), CssVariableResolver::kMinLengthBound / 8);
    EXPECT_TRUE(resolved.contains(u"var(--l"));

    // A single long value, 204800 characters here, must go through uncut, because it is copied
    // only once.
    const QString large(200 * 1024, u'a');
    record(*node, QStringLiteral("--big: ") + large);
    EXPECT_EQ(CssVariableResolver::resolveValue(QStringLiteral("url(var(--big))"), *node),
              QStringLiteral("url(") + large + QLatin1Char(')'));
}

TEST(CssCustomProperties, RecordsDeclarationsIntoTheNodesStore)
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    record(*node, QStringLiteral("--a:1;--b:2; fill: red; --c : 3 ; --a: red !important"));
    // The later --a replaces the value in its first position, so the order stays a, b, c. The
    // plain fill declaration is not recorded.
    const CssCustomProperties &store = SvgNodeCssVariablesExtension::cssCustomProperties(*node);
    EXPECT_EQ(store.properties.keys(), QStringList({QStringLiteral("--a"), QStringLiteral("--b"), QStringLiteral("--c")}));
    EXPECT_EQ(*store.properties.find(QStringLiteral("--a")), u"red !important");
    EXPECT_EQ(store.toString(), u"CssCustomProperties({--a: red !important, --b: 2, --c: 3})");
}

TEST(CssCustomProperties, AStoreAttributeHoldingTextIsReplacedByAnEmptyStore)
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    node->setAttribute(SvgNodeCssVariablesExtension::kStoreAttribute, QStringLiteral("--a: 1"));
    // Asking for the store changes the node: text found under the attribute is not parsed but
    // replaced by an empty store.
    EXPECT_TRUE(SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.isEmpty());
    EXPECT_EQ(node->getRawAttributeValue(SvgNodeCssVariablesExtension::kStoreAttribute), u"CssCustomProperties({})");
    // Written through one call and read back through another, so the function must return the
    // node's own store and not a copy.
    SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.insertOrAssign(QStringLiteral("--a"), QStringLiteral("2"));
    EXPECT_EQ(*SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.find(QStringLiteral("--a")), u"2");
}
