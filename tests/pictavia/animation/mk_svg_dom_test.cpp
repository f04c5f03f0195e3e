/*
 * Exercises the SVG node tree and the document built over it. Most tests put nodes together by
 * hand through the node helper, then check attribute lookup, search order, the spread of the
 * animation flag, parent links and focus rules. The pseudo-class state is tested alone as a plain
 * value. Only the last test runs SvgParser, to see what a document reports about its geometry,
 * views and fonts.
 */
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_async.h"

#include <gtest/gtest.h>

namespace {

// Returns a shared pointer because addChild and the searches work with shared nodes; the link back
// to the parent is a plain pointer.
std::shared_ptr<SvgNode> node(const QString &tag, std::optional<QString> id = std::nullopt,
                              std::optional<QString> className = std::nullopt)
{
    return std::make_shared<SvgNode>(tag, std::move(id), std::move(className));
}

// Keeps the order and number of the nodes found, with "-" standing for a node that has no id, so
// that a list comparison also shows missing or extra matches.
QStringList idsOf(const QList<std::shared_ptr<SvgNode>> &nodes)
{
    QStringList ids;
    for (const std::shared_ptr<SvgNode> &found : nodes) {
        ids.append(found->id().value_or(QStringLiteral("-")));
    }
    return ids;
}

} // namespace

TEST(SvgNode, ClassAndIdAreServedFromTheirFields)
{
    const auto rect = node(QStringLiteral("rect"), QStringLiteral("box"), QStringLiteral("a b"));
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("class")).toString(), u"a b");
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("className")).toString(), u"a b");
    EXPECT_EQ(rect->getRawAttributeValue(QStringLiteral("class")), u"a b");
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("id")).toString(), u"box");
    // Class is fixed when the node is built: setting it as an attribute changes neither the lookup
    // nor className().
    rect->setAttribute(QStringLiteral("class"), QStringLiteral("x"));
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("class")).toString(), u"a b");
    EXPECT_EQ(rect->className(), u"a b");
    // The class text is written whole after the dot, so two classes appear as "a b" and not as two
    // dotted names.
    EXPECT_EQ(rect->toString(), u"SvgNode(rect#box.a b)");

    const auto bare = node(QStringLiteral("g"));
    // An absent attribute shows up in two ways: an invalid QVariant from getAttributeValue and an
    // empty optional from getRawAttributeValue.
    EXPECT_FALSE(bare->getAttributeValue(QStringLiteral("class")).isValid());
    EXPECT_EQ(bare->getRawAttributeValue(QStringLiteral("className")), std::nullopt);
    EXPECT_EQ(bare->getRawAttributeValue(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(bare->toString(), u"SvgNode(g)");
}

TEST(SvgNode, AnimatedValueShowsUntilTheAttributeIsSetAgain)
{
    const auto rect = node(QStringLiteral("rect"));
    // The value 10.0 and its source text "10px" are stored side by side, and each is read back
    // through its own getter.
    rect->setAttribute(QStringLiteral("x"), 10.0, QStringLiteral("10px"), SvgAttributeType::number);
    // The animated value lies over the base value without replacing it: getAttributeValue sees 25,
    // while the raw text stays "10px" and the 10 returns once the animation is cleared.
    rect->attribute(QStringLiteral("x"))->setAnimatedValue(25.0);
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("x")).toDouble(), 25.0);
    EXPECT_EQ(rect->getRawAttributeValue(QStringLiteral("x")), u"10px");
    EXPECT_EQ(rect->attribute(QStringLiteral("x"))->toString(), u"AnimatableSvgAttribute(x: 25, animated: true)");
    rect->attribute(QStringLiteral("x"))->clearAnimation();
    EXPECT_EQ(rect->attribute(QStringLiteral("x"))->toString(), u"AnimatableSvgAttribute(x: 10, animated: false)");
    // Animates again so that the next line has an animation to end; setting the attribute must
    // drop it, or 25 would hide the new 3.5.
    rect->attribute(QStringLiteral("x"))->setAnimatedValue(25.0);
    // With no raw text given, the raw value is made from the number, here "3.5", instead of
    // keeping the old "10px".
    rect->setAttribute(QStringLiteral("x"), 3.5, std::nullopt, SvgAttributeType::number);
    EXPECT_FALSE(rect->attribute(QStringLiteral("x"))->isAnimated());
    EXPECT_EQ(rect->getAttributeValue(QStringLiteral("x")).toDouble(), 3.5);
    EXPECT_EQ(rect->getRawAttributeValue(QStringLiteral("x")), u"3.5");
    EXPECT_EQ(rect->attributes().keys(), QStringList({QStringLiteral("x")}));
    EXPECT_EQ(toString(SvgAttributeType::points), u"SvgAttributeType.points");
}

TEST(SvgNode, SearchesVisitInDocumentOrder)
{
    const auto root = node(QStringLiteral("svg"), QStringLiteral("root"));
    const auto group = node(QStringLiteral("g"), QStringLiteral("first"), QStringLiteral("a b"));
    // "ab" contains the letter b but is not the class b, so findByClass must compare whole names
    // and leave this node out.
    const auto inner = node(QStringLiteral("rect"), QStringLiteral("twin"), QStringLiteral("ab"));
    // Has the same id as the nested node, to show which one an id search picks, and two spaces
    // between its classes, which must not hide b.
    const auto later = node(QStringLiteral("rect"), QStringLiteral("twin"), QStringLiteral("a  b"));
    group->addChild(inner);
    root->addChild(group);
    root->addChild(later);
    // The nested node wins although the other twin is a direct child of the root: a node's
    // descendants are visited before its next sibling.
    EXPECT_EQ(root->findById(QStringLiteral("twin")), inner);
    EXPECT_EQ(root->findById(QStringLiteral("none")), nullptr);
    EXPECT_EQ(idsOf(root->findByTag(QStringLiteral("rect"))), QStringList({QStringLiteral("twin"), QStringLiteral("twin")}));
    // Both matches have the same id, so only comparing the pointers proves that this one comes
    // last.
    EXPECT_EQ(root->findByTag(QStringLiteral("rect")).last(), later);
    EXPECT_EQ(idsOf(root->findByClass(QStringLiteral("b"))), QStringList({QStringLiteral("first"), QStringLiteral("twin")}));
    EXPECT_EQ(root->findByClass(QStringLiteral("b")).last(), later);
    EXPECT_EQ(root->findByClass(QString()).size(), 1);
    EXPECT_EQ(inner->parent(), group.get());
}

TEST(SvgNode, AnimationFlagClimbsToTheFirstFlaggedAncestor)
{
    const auto root = node(QStringLiteral("svg"));
    const auto group = node(QStringLiteral("g"));
    const auto leaf = node(QStringLiteral("rect"));
    root->addChild(group);
    group->addChild(leaf);
    // Marking the leaf has to reach the root through the group, so a node's flag also tells
    // whether something below it is animated.
    leaf->markHasAnimations();
    EXPECT_TRUE(root->hasAnimations() && group->hasAnimations() && leaf->hasAnimations());

    const auto other = node(QStringLiteral("g"));
    const auto animated = node(QStringLiteral("circle"));
    // The flag is set before the node has a parent, so here it is addChild that must carry it
    // upwards.
    animated->setHasAnimations(true);
    other->addChild(animated);
    EXPECT_TRUE(other->hasAnimations());
}

TEST(SvgNode, ChildOutlivingItsParentLosesTheParentLink)
{
    // Held outside the inner block so that the child survives when the parent's last reference
    // goes.
    std::shared_ptr<SvgNode> child = node(QStringLiteral("rect"));
    {
        const auto parent = node(QStringLiteral("g"));
        parent->addChild(child);
        EXPECT_EQ(child->parent(), parent.get());
    }
    // The parent link does not own the parent, so it has to be cleared when the parent is
    // destroyed; otherwise it would point to freed memory.
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(SvgNode, FocusableElementsFollowTabIndexThenTag)
{
    // A tabindex of -1 or 0 makes even a rect focusable, and spaces around the number are ignored.
    // With -2, or text that is not a number, the tag decides: "a" with -5 and textPath with "x"
    // can take focus, rect cannot.
    const struct
    {
        const char *tag;
        const char *tabIndex;
        bool focusable;
    } cases[] = {
        {"rect", "-1", true}, {"rect", " 0 ", true}, {"a", "-5", true},   {"rect", "x", false},
        {"rect", nullptr, false}, {"rect", "-2", false}, {"tspan", nullptr, true},
        {"textPath", "x", true}, {"Text", nullptr, false},
    };
    for (const auto &testCase : cases) {
        const auto element = node(QString::fromUtf8(testCase.tag));
        // A null pointer leaves the attribute off altogether, which is a different case from one
        // whose text cannot be read.
        if (testCase.tabIndex) {
            element->setAttribute(QStringLiteral("tabindex"), QString::fromUtf8(testCase.tabIndex));
        }
        EXPECT_EQ(isFocusableElement(*element), testCase.focusable) << testCase.tag << " " << (testCase.tabIndex ? testCase.tabIndex : "none");
    }
}

TEST(SvgPseudoClassState, FocusChangesOnlyToAnotherId)
{
    SvgPseudoClassState state;
    // The return value tells whether the focus changed, so clearing it when nothing has focus
    // gives false, as does focusing the same id twice.
    EXPECT_FALSE(state.setFocus(std::nullopt));
    EXPECT_TRUE(state.setFocus(QStringLiteral("a")));
    EXPECT_FALSE(state.setFocus(QStringLiteral("a")));
    EXPECT_TRUE(state.setFocus(QStringLiteral("b")));
    EXPECT_EQ(state.focusedId, u"b");
    state.setActive(QStringLiteral("x"));
    // Active ids add up, unlike the single focused id: "x" stays when "y" is added, and
    // clearActive drops both.
    state.setActive(QStringLiteral("y"));
    EXPECT_EQ(state.activeIds.keys(), QStringList({QStringLiteral("x"), QStringLiteral("y")}));
    state.clearActive();
    EXPECT_TRUE(state.activeIds.isEmpty());
}

TEST(SvgDocument, ReportsItsGeometryViewsAndFonts)
{
    // The viewBox and the size differ on purpose, so a report that mixed them up would show. The
    // height has a unit and the width has none, yet both come out as plain numbers.
    SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg viewBox='0 0 100 50' width='200' height='100px' preserveAspectRatio='xMinYMin'>"
        "<view id='b' viewBox='0 0 10 10'/><view id='a' preserveAspectRatio='none'/></svg>"));
    EXPECT_EQ(document.toString(), u"SvgDocument(viewBox: Rect.fromLTRB(0, 0, 100, 50), width: 200, height: 100)");
    // The ids are out of alphabetical order in the source, so this shows that document order is
    // kept.
    EXPECT_EQ(document.viewIds(), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(document.views().find(QStringLiteral("b"))->toString(),
              u"SvgViewElement(id: b, viewBox: Rect.fromLTRB(0, 0, 10, 10), preserveAspectRatio: null)");
    EXPECT_EQ(document.views().find(QStringLiteral("a"))->toString(),
              u"SvgViewElement(id: a, viewBox: null, preserveAspectRatio: none)");
    // No view has been chosen, so the value comes from the root element and not from the view that
    // says "none".
    EXPECT_EQ(document.activePreserveAspectRatio(), u"xMinYMin");
    EXPECT_EQ(document.getElementById(QStringLiteral("a"))->tag(), u"view");
    EXPECT_EQ(document.getElementsByTag(QStringLiteral("view")).size(), 2);
    EXPECT_EQ(document.fontFaceRules(), std::nullopt);
    // Waits for the asynchronous registration to end. With no font rules to register it still has
    // to report success, and leaves both lists empty.
    EXPECT_TRUE(mkWaitFor(document.registerEmbeddedFonts()));
    EXPECT_TRUE(document.fontRegistrationErrors().isEmpty());
    EXPECT_TRUE(document.registeredFontFamilies().isEmpty());
    EXPECT_FALSE(document.isFontRegistered(QStringLiteral("Roboto")));
    EXPECT_TRUE(document.filters().getAllById(QStringLiteral("f")).isEmpty());

    // Without a viewBox or size the text form leaves those parts out instead of writing null, as
    // the view elements do.
    const SvgDocument bare = SvgParser::parse(QStringLiteral("<svg/>"));
    EXPECT_EQ(bare.toString(), u"SvgDocument()");
    EXPECT_EQ(bare.activePreserveAspectRatio(), std::nullopt);
}
