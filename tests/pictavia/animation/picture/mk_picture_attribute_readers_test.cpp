/*
 * Checks the static readers that turn a node's attributes and inline style into numbers, colours,
 * ids, text, points and hit-test decisions. Nodes are built by hand where a single value matters,
 * and parsed from a whole SVG where ancestors, parsed colours or a style sheet play a part.
 * Nothing is mounted or painted, so each reader is judged by its return value alone. Unusable
 * input mostly shows as nullopt or an empty list, while font weights and stroke tolerances fall
 * back to a default.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

using State = AnimatedSvgPictureState;

// Stores each value as the text it was given. A parsed document can hold typed values instead,
// such as an SvgColor for fill, so tests that depend on those go through readerDocument.
std::shared_ptr<SvgNode> readerNode(const char *tag,
                                    std::initializer_list<std::pair<const char *, const char *>> attributes)
{
    auto node = std::make_shared<SvgNode>(QString::fromUtf8(tag));
    for (const auto &[name, value] : attributes) {
        node->setAttribute(QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(value));
    }
    return node;
}

SvgDocument readerDocument(const char *svg)
{
    return SvgParser::parse(QString::fromUtf8(svg));
}

} // namespace

// Units are cut off without conversion, so 2em reads as 2 and 50% as 50; a caller that needs a
// real length has to deal with percentages itself.
TEST(PictureAttributeReaders, NumbersDropUnitsAndIgnoreStyles)
{
    const struct
    {
        const char *value;
        std::optional<double> number;
    } cases[] = {{"10px", 10}, {"50%", 50}, {" 7 ", 7}, {"2em", 2}, {"abc", std::nullopt}, {"", std::nullopt}};
    for (const auto &testCase : cases) {
        const auto node = readerNode("rect", {{"width", testCase.value}});
        EXPECT_EQ(State::getNumber(*node, QStringLiteral("width")), testCase.number) << testCase.value;
    }
    // An attribute may already hold a number instead of text, and the reader must take that too.
    const auto numeric = std::make_shared<SvgNode>(QStringLiteral("rect"));
    numeric->setAttribute(QStringLiteral("width"), 3, QStringLiteral("3"), SvgAttributeType::number);
    EXPECT_EQ(State::getNumber(*numeric, QStringLiteral("width")), 3.0);
    const auto styled = readerNode("rect", {{"style", "width: 40"}});
    EXPECT_EQ(State::getNumber(*styled, QStringLiteral("width")), std::nullopt);
    // Commas, spaces and stray letters all act as separators, and a doubled comma leaves no empty
    // entry behind.
    EXPECT_EQ(State::getNumberList(*readerNode("rect", {{"x", "1, 2 x 3,,4"}}), QStringLiteral("x")),
              (QList<double>{1, 2, 3, 4}));
}

// A declaration is matched by its full name, so stroke is passed over, and the first fill ends the
// search before blue is seen. The !important mark is removed in any letter case.
TEST(PictureAttributeReaders, StyleValuesTakeTheFirstDeclaration)
{
    const auto node = readerNode("rect", {{"style", "stroke:blue; fill: red !IMPORTANT ; fill: blue"}});
    EXPECT_EQ(State::extractStyleValue(*node, QStringLiteral("fill")), QStringLiteral("red"));
    // Only the first colon separates name from value, so a colon inside url() survives.
    const auto clip = readerNode("rect", {{"style", "clip-path: url(a:b)"}});
    EXPECT_EQ(State::extractStyleValue(*clip, QStringLiteral("clip-path")), QStringLiteral("url(a:b)"));
    EXPECT_EQ(State::extractStyleValue(*readerNode("rect", {{"style", "fill"}}), QStringLiteral("fill")),
              std::nullopt);
    EXPECT_EQ(State::extractStyleValue(*readerNode("rect", {{"style", "fill:"}}), QStringLiteral("fill")),
              std::nullopt);
}

// The search looks at an element's style, then its attribute, and only then moves to the parent.
// The styled rect stops at its own style, while the plain one climbs to the group.
TEST(PictureAttributeReaders, OwnStyleBeatsOwnAttributeAndTheElementBeatsItsAncestors)
{
    SvgDocument document = readerDocument(
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><g fill=\"red\">"
        "<rect id=\"styled\" fill=\"green\" style=\"fill:blue\"/><rect id=\"plain\"/></g></svg>");
    const auto styled = document.getElementById(QStringLiteral("styled"));
    const auto plain = document.getElementById(QStringLiteral("plain"));
    ASSERT_TRUE(styled && plain);
    EXPECT_EQ(State::getInheritedString(*styled, QStringLiteral("fill")), QStringLiteral("blue"));
    // The group's parsed colour, not text.
    EXPECT_EQ(State::getInheritedAttributeValue(*plain, QStringLiteral("fill")).value<SvgColor>(),
              SvgColor(0xFFFF0000u));
    // No element on the way up sets a stroke, and the reader reports that as nullopt without
    // supplying an initial value.
    EXPECT_EQ(State::getInheritedString(*plain, QStringLiteral("stroke")), std::nullopt);
}

TEST(PictureAttributeReaders, StyleSheetsAreNotConsulted)
{
    SvgDocument document = readerDocument(
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>rect { stroke-width: 9 }</style>"
        "<rect id=\"r\"/></svg>");
    const auto rect = document.getElementById(QStringLiteral("r"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(State::getInheritedNumber(*rect, QStringLiteral("stroke-width")), std::nullopt);
    // Half of the default width 1. Had the sheet's width of 9 been read, this would be 4.5.
    EXPECT_EQ(State::strokeTolerance(*rect), 0.5);
}

// After unwrapping url(), in any letter case, and its quotes, the reference must start with #. A
// name in front of the # points into another file and is refused, and a bare # has no id to give.
TEST(PictureAttributeReaders, HrefIdsComeFromLocalReferencesOnly)
{
    const struct
    {
        const char *href;
        std::optional<QString> id;
    } cases[] = {
        {"#a", QStringLiteral("a")},           {"#", std::nullopt},
        {"url( '#abc' )", QStringLiteral("abc")}, {"URL(#x)", QStringLiteral("x")},
        {"other.svg#x", std::nullopt},         {"  ", std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(State::extractHrefId(*readerNode("use", {{"href", testCase.href}})), testCase.id)
            << testCase.href;
    }
    EXPECT_EQ(State::extractHrefId(*readerNode("use", {{"xlink:href", "#old"}})), QStringLiteral("old"));
    EXPECT_EQ(State::extractHrefId(*readerNode("use", {})), std::nullopt);
}

// Collapsing trims both ends and turns each inner stretch of whitespace into one space. Preserving
// keeps the length: the newline becomes a space, so the space before it and the two after it make
// four between a and b.
TEST(PictureAttributeReaders, TextContentCollapsesUnlessSpaceIsPreserved)
{
    const auto parent = readerNode("g", {});
    const auto text = readerNode("text", {{"__text", " a \n  b "}});
    parent->addChild(text);
    EXPECT_EQ(State::extractTextContent(*text), QStringLiteral("a b"));
    // Set on the group and not on the text, so this also shows that the setting is inherited.
    parent->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    EXPECT_EQ(State::extractTextContent(*text), QStringLiteral(" a    b "));
    // Text that collapses to nothing is reported like missing text.
    EXPECT_EQ(State::extractTextContent(*readerNode("text", {{"__text", " \n "}})), std::nullopt);
    EXPECT_EQ(State::extractTextContent(*readerNode("text", {})), std::nullopt);
}

TEST(PictureAttributeReaders, PaintNoneAndStrokes)
{
    EXPECT_TRUE(State::isPaintNone(QStringLiteral(" NONE ")));
    // A fully transparent colour counts as no paint, just like the keyword.
    EXPECT_TRUE(State::isPaintNone(QVariant::fromValue(SvgColor(0x00000000u))));
    EXPECT_FALSE(State::isPaintNone(QStringLiteral("red")));
    // A missing value is not none. That is why the bare rect below still has its fill enabled,
    // while a stroke has to be set before it counts.
    EXPECT_FALSE(State::isPaintNone(QVariant()));
    const auto bare = readerNode("rect", {});
    EXPECT_TRUE(State::isFillEnabled(*bare));
    EXPECT_FALSE(State::hasStroke(*bare));
    EXPECT_TRUE(State::hasStroke(*readerNode("rect", {{"stroke", "blue"}})));
    EXPECT_FALSE(State::isFillEnabled(*readerNode("rect", {{"style", "fill: none"}})));
}

// The tolerance is half the stroke width but at least 0.5: a width of 0.4 would give 0.2 and is
// raised, and 10 gives 5. Round and square caps add the same amount at the line's ends; butt, in
// any letter case, or no cap setting adds 0.
TEST(PictureAttributeReaders, StrokeTolerances)
{
    const struct
    {
        std::initializer_list<std::pair<const char *, const char *>> attributes;
        double tolerance;
        double capTolerance;
    } cases[] = {
        {{}, 0.5, 0},
        {{{"stroke-width", "0.4"}}, 0.5, 0},
        {{{"stroke-width", "10"}}, 5, 0},
        {{{"stroke-linecap", "round"}}, 0.5, 0.5},
        {{{"stroke-linecap", "square"}, {"stroke-width", "6"}}, 3, 3},
        {{{"stroke-linecap", "BUTT"}, {"stroke-width", "6"}}, 3, 0},
    };
    for (const auto &testCase : cases) {
        const auto node = readerNode("line", testCase.attributes);
        EXPECT_DOUBLE_EQ(State::strokeTolerance(*node), testCase.tolerance);
        EXPECT_DOUBLE_EQ(State::strokeLinecapTolerance(*node), testCase.capTolerance);
    }
}

TEST(PictureAttributeReaders, KeywordsPointsViewBoxesAndDistances)
{
    EXPECT_EQ(State::resolveFontWeight(QStringLiteral("Bold")), 700);
    EXPECT_EQ(State::resolveFontWeight(QStringLiteral("normal")), 400);
    EXPECT_EQ(State::resolveFontWeight(std::nullopt), 400);
    // The relative weights step from the parent's to the next of 100, 400, 700 and 900.
    struct Relative
    {
        const char *keyword;
        int parent;
        int weight;
    };
    // Parents between the steps count with the nearest higher one: 600 is treated like 700, so
    // bolder gives 900, and 800 like 900, so lighter gives 700. The ends 100 and 900 hold, an
    // unknown keyword keeps the parent's weight, and normal and bold ignore it.
    const Relative relatives[] = {
        {"bolder", 100, 400}, {"bolder", 400, 700}, {"Bolder", 600, 900}, {"bolder", 900, 900},
        {"lighter", 400, 100}, {"lighter", 700, 400}, {"LIGHTER", 800, 700}, {"lighter", 100, 100},
        {"normal", 900, 400},  {"unknown", 700, 700}, {"bold", 100, 700},
    };
    for (const Relative &relative : relatives) {
        EXPECT_EQ(State::resolveFontWeight(QString::fromUtf8(relative.keyword), relative.parent), relative.weight)
            << relative.keyword << " under " << relative.parent;
    }
    EXPECT_EQ(State::resolveFontStyle(QStringLiteral("ITALIC")), State::FontStyle::italic);
    EXPECT_EQ(State::resolveFontStyle(QStringLiteral("oblique")), State::FontStyle::normal);
    // Coordinates are taken in pairs and a leftover one is dropped, so a lone 5 yields no point.
    EXPECT_EQ(State::parsePoints(*readerNode("polyline", {{"points", "0,0 10,0 10"}})),
              (QList<QPointF>{QPointF(0, 0), QPointF(10, 0)}));
    EXPECT_TRUE(State::parsePoints(*readerNode("polyline", {{"points", "5"}})).isEmpty());
    EXPECT_EQ(State::parseViewBoxRect(QStringLiteral("0 0 100 50")), QRectF(0, 0, 100, 50));
    EXPECT_EQ(State::parseViewBoxRect(QStringLiteral("0,0,100")), std::nullopt);
    // A negative width passes through unchanged, so callers must check the size themselves.
    EXPECT_EQ(State::parseViewBoxRect(QStringLiteral("0 0 -5 10"))->width(), -5);
    // A segment of zero length has no direction to project on, so the distance to its point
    // counts: 3 and 4 give 5.
    EXPECT_DOUBLE_EQ(State::distanceToSegment(QPointF(3, 4), QPointF(0, 0), QPointF(0, 0)), 5);
    // The nearest spot is clamped to the end (10, 0), giving offsets 3 and 4 and so 5; the endless
    // line would be only 4 away.
    EXPECT_DOUBLE_EQ(State::distanceToSegment(QPointF(13, 4), QPointF(0, 0), QPointF(10, 0)), 5);
    EXPECT_DOUBLE_EQ(State::distanceToSegment(QPointF(5, 2), QPointF(0, 0), QPointF(10, 0)), 2);
}

// Visibility is inherited from the group and matters to visiblePainted but not to all or painted.
// The mode none excludes the element in any case, and display none excludes it in each of the
// three modes tried.
TEST(PictureAttributeReaders, HiddenAndUndisplayedElementsAreExcludedFromHitTests)
{
    SvgDocument document = readerDocument(
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><g visibility=\"hidden\"><rect id=\"hidden\"/></g>"
        "<rect id=\"gone\" display=\"none\"/><rect id=\"shown\" style=\"display: inline\"/></svg>");
    const auto hidden = document.getElementById(QStringLiteral("hidden"));
    const auto gone = document.getElementById(QStringLiteral("gone"));
    const auto shown = document.getElementById(QStringLiteral("shown"));
    ASSERT_TRUE(hidden && gone && shown);
    EXPECT_TRUE(State::isHitTestExcluded(*hidden, QStringLiteral("visiblePainted")));
    EXPECT_FALSE(State::isHitTestExcluded(*hidden, QStringLiteral("all")));
    EXPECT_FALSE(State::isHitTestExcluded(*hidden, QStringLiteral("painted")));
    EXPECT_TRUE(State::isHitTestExcluded(*hidden, QStringLiteral("none")));
    for (const char *mode : {"visiblePainted", "all", "painted"}) {
        EXPECT_TRUE(State::isHitTestExcluded(*gone, QString::fromUtf8(mode))) << mode;
        EXPECT_FALSE(State::isHitTestExcluded(*shown, QString::fromUtf8(mode))) << mode;
    }
}
