/*
 * Parses small documents and compares the resulting tree with what was written: collapsed text,
 * typed and raw attributes, style rules, scripts, titles, views and root geometry. Most checks
 * walk from document.root() through children(), and the document stays in scope while references
 * to its nodes are used. Text is looked up through the raw attribute "__text", which textOf and
 * childTexts wrap. Failures are told apart by exception type, one for malformed XML and one for a
 * wrong root element.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

SvgDocument parse(const char *svg)
{
    return SvgParser::parse(QString::fromUtf8(svg));
}

// An empty optional means the node has no text entry at all, which the tests keep distinct from an
// entry that holds a single space.
std::optional<QString> textOf(const SvgNode &node)
{
    return node.getRawAttributeValue(QStringLiteral("__text"));
}

// The text of each child: "tag:text", anonymous tspans and all.
QStringList childTexts(const SvgNode &node)
{
    QStringList texts;
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        // The dash stands for a child without text, so an empty tspan gives "tspan:-" and stays
        // visible in the expected list.
        texts.append(child->tag() + u':' + textOf(*child).value_or(QStringLiteral("-")));
    }
    return texts;
}

} // namespace

// Runs of white space collapse to one space, and those at the outer ends of the container go. A
// space beside a tspan survives, so " Hello <tspan>big</tspan> world " gives "Hello ", "big" and "
// world"; beside a style element it is dropped on both sides.
TEST(SvgParser, CollapsesTheTextOfTextContainers)
{
    const struct
    {
        const char *svg;
        // Expected text of the container itself, which is the run before its first child or break.
        // Later runs are expected in children as anonymous tspans, even when the container has no
        // text of its own.
        std::optional<QString> ownText;
        QStringList children;
    } cases[] = {
        {"<svg><text> Hello <tspan>big</tspan> world </text></svg>", QStringLiteral("Hello "),
         {QStringLiteral("tspan:big"), QStringLiteral("tspan: world")}},
        {"<svg><text>a <style>x{}</style> b</text></svg>", QStringLiteral("a"), {QStringLiteral("tspan:b")}},
        {"<svg><text>  a  b  </text></svg>", QStringLiteral("a b"), {}},
        {"<svg><text>x<![CDATA[y]]></text></svg>", QStringLiteral("xy"), {}},
        {"<svg><text>   </text></svg>", std::nullopt, {}},
        {"<svg><text><tspan>a</tspan> <tspan>b</tspan></text></svg>", std::nullopt,
         {QStringLiteral("tspan:a"), QStringLiteral("tspan: "), QStringLiteral("tspan:b")}},
        {"<svg><text>a<!-- c -->b<tspan/></text></svg>", QStringLiteral("a"),
         {QStringLiteral("tspan:b"), QStringLiteral("tspan:-")}},
        {"<svg><text>a &amp; b<tspan/>c</text></svg>", QStringLiteral("a & b"),
         {QStringLiteral("tspan:-"), QStringLiteral("tspan:c")}},
        {"<svg><text>a<script>s</script>b</text></svg>", QStringLiteral("a"), {QStringLiteral("tspan:b")}},
        {"<svg><textPath>\n p \t q </textPath></svg>", QStringLiteral("p q"), {}},
        {"<svg><text><tspan>a</tspan><tspan>\n b  c </tspan><tspan>d </tspan></text></svg>",
         std::nullopt,
         {QStringLiteral("tspan:a"), QStringLiteral("tspan: b c"), QStringLiteral("tspan:d")}},
        {"<svg><tspan> \t </tspan></svg>", std::nullopt, {}},
        {"<svg><g> loose text </g></svg>", std::nullopt, {}},
    };
    // Comments, style and script elements split the text around them into separate runs although
    // they leave no node, while CDATA and entities join the run they stand in: "x<![CDATA[y]]>" is
    // one "xy". A tspan after a sibling keeps one leading space but loses its trailing one. The g
    // row shows that loose text outside text elements is not kept.
    for (const auto &testCase : cases) {
        const SvgDocument document = parse(testCase.svg);
        const SvgNode &container = *document.root()->children().first();
        EXPECT_EQ(textOf(container), testCase.ownText) << testCase.svg;
        EXPECT_EQ(childTexts(container), testCase.children) << testCase.svg;
    }
    const SvgDocument document = parse("<svg><text>a<tspan/>b</text></svg>");
    const SvgNode &anonymous = *document.root()->children().first()->children().last();
    // An anonymous tspan prints like a written one and carries nothing but its text entry.
    EXPECT_EQ(anonymous.toString(), u"SvgNode(tspan)");
    EXPECT_EQ(anonymous.attributes().keys(), QStringList({QStringLiteral("__text")}));
}

TEST(SvgParser, StoresAttributesTypedAndRaw)
{
    const SvgDocument document = parse(
        "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<rect id='r' class='a b' x='10px' y='abc' fill='red' stroke='url(#g)' transform='scale(2)'"
        " aria-label='Box' role='img' xml:space='preserve' tabindex='0'/>"
        "<use href='#a' xlink:href='#b'/><use xlink:href='#b' href='#a'/>"
        "<animate fill='freeze' calcMode='linear' x='5'/>"
        "<path d='M0 0' style='fill: red !important; STROKE : Blue'/></svg>");
    const QList<std::shared_ptr<SvgNode>> &children = document.root()->children();
    // The id, class, aria-label and role values are read through accessors of the node and are
    // absent from the attribute map checked below.
    const SvgNode &rect = *children[0];
    EXPECT_EQ(rect.id(), u"r");
    EXPECT_EQ(rect.className(), u"a b");
    EXPECT_EQ(rect.ariaLabel(), u"Box");
    EXPECT_EQ(rect.role(), u"img");
    // The typed value takes the leading number, so "10px" gives 10.0 and "abc" gives 0.0, while
    // the raw value keeps the text as written. Only the raw text can tell an unreadable length
    // from a real zero.
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("x")), QVariant(10.0));
    EXPECT_EQ(rect.getRawAttributeValue(QStringLiteral("x")), u"10px");
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("y")), QVariant(0.0));
    EXPECT_EQ(rect.getRawAttributeValue(QStringLiteral("y")), u"abc");
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("fill")).value<SvgColor>(), SvgColor(0xffff0000u));
    EXPECT_EQ(rect.attribute(QStringLiteral("fill"))->type(), SvgAttributeType::color);
    // A paint reference is no colour, so its typed value stays a string.
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("stroke")), QVariant(QStringLiteral("url(#g)")));
    EXPECT_EQ(rect.attribute(QStringLiteral("transform"))->type(), SvgAttributeType::transform);
    EXPECT_EQ(rect.getRawAttributeValue(QStringLiteral("space")), u"preserve");
    // Keys follow document order and have lost their prefix, so xml:space is found as "space". The
    // raw map has to list the same keys in the same order.
    EXPECT_EQ(rect.attributes().keys(),
              QStringList({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("fill"),
                           QStringLiteral("stroke"), QStringLiteral("transform"),
                           QStringLiteral("space"), QStringLiteral("tabindex")}));
    EXPECT_EQ(rect.rawAttributes().keys(), rect.attributes().keys());

    // Without the prefix, href and xlink:href share one key. The one written later wins, "#b" in
    // the first use element and "#a" in the second, and a single entry remains.
    EXPECT_EQ(children[1]->getRawAttributeValue(QStringLiteral("href")), u"#b");
    EXPECT_EQ(children[2]->getRawAttributeValue(QStringLiteral("href")), u"#a");
    EXPECT_EQ(children[1]->attribute(QStringLiteral("href"))->type(), SvgAttributeType::url);
    EXPECT_EQ(children[1]->attributes().size(), 1);

    const SvgNode &animate = *children[3];
    // The type depends on the element as well as the name: on animate, fill names a mode such as
    // "freeze", so it must not be read as a colour. The x beside it is still a number.
    EXPECT_EQ(animate.attribute(QStringLiteral("fill"))->type(), SvgAttributeType::string);
    EXPECT_EQ(animate.getAttributeValue(QStringLiteral("fill")), QVariant(QStringLiteral("freeze")));
    EXPECT_EQ(animate.attribute(QStringLiteral("x"))->type(), SvgAttributeType::number);
    EXPECT_EQ(children[4]->attribute(QStringLiteral("d"))->type(), SvgAttributeType::path);

    const SvgOrderedMap<QString> style =
        SvgParser::parseInlineStyleDeclarations(children[4]->getRawAttributeValue(QStringLiteral("style")));
    // Property names are lower-cased and trimmed and the important flag is cut, but the value
    // keeps its case: "STROKE : Blue" is stored as stroke with "Blue".
    EXPECT_EQ(style.keys(), QStringList({QStringLiteral("fill"), QStringLiteral("stroke")}));
    EXPECT_EQ(*style.find(QStringLiteral("fill")), u"red");
    EXPECT_EQ(*style.find(QStringLiteral("stroke")), u"Blue");
    // Entries without a name, a value or a colon are skipped, which leaves the two for a. The
    // later one replaces the earlier, and its flag is matched in any case, so the result is "2".
    const SvgOrderedMap<QString> repeated = SvgParser::parseInlineStyleDeclarations(
        QStringLiteral(":x; a: 1; b:; a: 2 !IMPORTANT ; c"));
    EXPECT_EQ(repeated.keys(), QStringList({QStringLiteral("a")}));
    EXPECT_EQ(*repeated.find(QStringLiteral("a")), u"2");
    EXPECT_TRUE(SvgParser::parseInlineStyleDeclarations(QStringLiteral("  ")).isEmpty());
}

TEST(SvgParser, ImportantIsCutFromTheTextAsWritten)
{
    // U+0130 lower-cases to two code units. In the first case the flag starts at index 8 as
    // written but at 11 in a lower-cased copy, so cutting at the copy's index would leave "!im"
    // behind the value.
    struct Case
    {
        QString declaration;
        QString value;
    };
    // Letters whose lower case is longer than they are sit before the flag.
    const Case cases[] = {
        {QStringLiteral("font-family: \u0130\u0130\u0130 red !important"), QStringLiteral("\u0130\u0130\u0130 red")},
        {QStringLiteral("font-family: \u0130 x !IMPORTANT"), QStringLiteral("\u0130 x")},
        {QStringLiteral("font-family: \u0130\u0130"), QStringLiteral("\u0130\u0130")},
        {QStringLiteral("font-family: A !Important"), QStringLiteral("A")},
    };
    for (const Case &testCase : cases) {
        const SvgOrderedMap<QString> style = SvgParser::parseInlineStyleDeclarations(testCase.declaration);
        // The assertion ends the test when the property is missing, because the next line
        // dereferences the pointer.
        ASSERT_NE(style.find(QStringLiteral("font-family")), nullptr) << testCase.declaration.toStdString();
        EXPECT_EQ(*style.find(QStringLiteral("font-family")), testCase.value) << testCase.declaration.toStdString();
    }
}

TEST(SvgParser, StyleAndScriptElementsAreReadButNeverNodes)
{
    const SvgDocument document = parse(
        "<svg><style>rect { fill: red } @keyframes spin { to { opacity: 1 } }</style>"
        "<g><style><![CDATA[circle, .x { stroke: blue }]]></style><script> run(); </script></g>"
        "<svg:style>path { fill: red }</svg:style><script>   </script>"
        "<style>@KEYFRAMES b { from { x: 1 } } @keyframes open {</style></svg>");
    // Only the g element is left as a child of the root, and it is empty itself, since style and
    // script elements add no nodes.
    ASSERT_EQ(document.root()->children().size(), 1);
    EXPECT_TRUE(document.root()->children().first()->children().isEmpty());
    QStringList selectors;
    for (const CssSelectorRule &rule : document.selectorRules()) {
        selectors.append(rule.selectorText());
    }
    // Rules come in document order, and the list "circle, .x" is split into one rule for each
    // selector. The rule in the prefixed svg:style adds nothing.
    EXPECT_EQ(selectors, QStringList({QStringLiteral("rect"), QStringLiteral("circle"), QStringLiteral(".x")}));
    // The at-rule name is matched in any case, so @KEYFRAMES b counts, while the unclosed block
    // named open is dropped.
    ASSERT_EQ(document.keyframes().size(), 2);
    EXPECT_EQ(document.keyframes()[0].name, u"spin");
    EXPECT_EQ(document.keyframes()[1].name, u"b");
    // Script text is trimmed and a blank script is skipped. With no script text at all the result
    // is an empty optional, not an empty list, as the plain document shows.
    EXPECT_EQ(document.scripts(), QStringList({QStringLiteral("run();")}));
    EXPECT_EQ(document.fontFaceRules(), std::nullopt);

    const SvgDocument plain = parse("<svg><script/></svg>");
    EXPECT_EQ(plain.scripts(), std::nullopt);
    EXPECT_TRUE(plain.selectorRules().isEmpty());
}

TEST(SvgParser, TitlesAndDescriptionsComeFromTheFirstThatHasText)
{
    const SvgDocument document = parse(
        "<svg><g><title>  </title><title> Big\n <tspan>red</tspan> box </title><title>later</title>"
        "<desc>d</desc></g></svg>");
    const SvgNode &group = *document.root()->children().first();
    // The blank title is passed over and the third comes too late. The chosen one gathers text
    // from its nested tspan and collapses the white space, and title and desc elements still
    // remain as child nodes.
    EXPECT_EQ(group.title(), u"Big red box");
    EXPECT_EQ(group.desc(), u"d");
    EXPECT_EQ(group.children().size(), 4);
    EXPECT_EQ(group.children().first()->tag(), u"title");
}

TEST(SvgParser, ViewsInsideDefsWinOverViewsOutside)
{
    const SvgDocument document = parse(
        "<svg><defs><view id='v' viewBox='1 1 1 1'/></defs><view id='v' viewBox='2 2 2 2'/>"
        "<view id='' viewBox='0 0 1 1'/><view id='w' viewBox='3 3 3 3'/><view id='w' viewBox='4 4 4 4'/>"
        "<defs><defs><view id='x' viewBox='5 5 5 5'/></defs><view id='x' viewBox='6 6 6 6'/></defs></svg>");
    // A view with an empty id is left out, and a repeated id has one entry. For v the view in defs
    // wins although the other one follows it; for w, with both outside, the later one wins.
    EXPECT_EQ(document.viewIds(), QStringList({QStringLiteral("v"), QStringLiteral("w"), QStringLiteral("x")}));
    EXPECT_EQ(document.views().find(QStringLiteral("v"))->viewBox, QRectF(1, 1, 1, 1));
    EXPECT_EQ(document.views().find(QStringLiteral("w"))->viewBox, QRectF(4, 4, 4, 4));
    // The inner defs comes later in document order than the outer one, so it is stored last.
    EXPECT_EQ(document.views().find(QStringLiteral("x"))->viewBox, QRectF(5, 5, 5, 5));
}

TEST(SvgParser, RootGeometryAndFailures)
{
    const SvgDocument empty = parse("<?xml version='1.0'?><!-- c --><svg/>");
    EXPECT_TRUE(empty.root()->children().isEmpty());
    EXPECT_EQ(empty.root()->tag(), u"svg");
    EXPECT_EQ(empty.viewBox(), std::nullopt);
    EXPECT_EQ(empty.width(), std::nullopt);
    EXPECT_EQ(empty.height(), std::nullopt);

    const SvgDocument sized = parse("<svg width='50%' height='' viewBox='0 0 1'/>");
    // A percentage, an empty length and a view box of three numbers count as absent, but the width
    // "abc" below reads as 0.0, so a width that is present need not have been readable.
    EXPECT_EQ(sized.width(), std::nullopt);
    EXPECT_EQ(sized.height(), std::nullopt);
    EXPECT_EQ(sized.viewBox(), std::nullopt);
    EXPECT_EQ(parse("<svg width='abc'/>").width(), 0.0);

    // Well-formed XML whose root is not a plain svg element gives a state exception, even if the
    // prefix is bound to the SVG namespace. Malformed XML, empty input or a second root gives a
    // format exception.
    EXPECT_THROW(parse("<svg:svg xmlns:svg='http://www.w3.org/2000/svg'/>"), MkStateException);
    EXPECT_THROW(parse("<html><svg/></html>"), MkStateException);
    EXPECT_THROW(parse("<svg><g></svg>"), MkFormatException);
    EXPECT_THROW(parse(""), MkFormatException);
    EXPECT_THROW(parse("<svg/><svg/>"), MkFormatException);
    // Neither prefix is declared here, yet the document parses and both are dropped from the tags.
    const SvgDocument prefixed = parse("<svg><svg:rect/><xlink:a xlink:href='#x'/></svg>");
    EXPECT_EQ(prefixed.root()->children()[0]->tag(), u"rect");
    EXPECT_EQ(prefixed.root()->children()[1]->tag(), u"a");
}
