/*
 * Checks how a style text becomes an ordered set of longhands, covering boxes, borders, corner
 * radii, backgrounds and offsets. Most tests are tables whose rows run through the declaration
 * parser and then the expander, and compare the result as one text, so order matters as much as
 * values. Others call the parser, the tokenizer, single expansion steps and the token classifiers
 * directly. The last test feeds very long unclosed input to the background and offset expansion.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include <gtest/gtest.h>

namespace {

// "name: value; name: value" in the map's order, so a case reads as the longhands it expects.
QString longhandText(const CssLonghandMap &map)
{
    QStringList entries;
    for (const auto &[name, value] : map) {
        entries.append(name + QStringLiteral(": ") + value);
    }
    return entries.join(QStringLiteral("; "));
}

// Runs both stages, parsing the declarations and then expanding them together, so rows can also
// show how a later declaration acts on an earlier one.
QString expandedStyle(const char *style)
{
    return longhandText(
        CssShorthandExpander::expandAllOrdered(css_shorthand::parsePropertiesOrdered(QString::fromUtf8(style))));
}

struct ShorthandCase {
    const char *style;
    const char *expected;
};

// Each failure prints the style text, and the loop goes on to the remaining rows.
void expectExpansions(std::initializer_list<ShorthandCase> cases)
{
    for (const ShorthandCase &entry : cases) {
        EXPECT_EQ(expandedStyle(entry.style), QString::fromUtf8(entry.expected)) << entry.style;
    }
}

} // namespace

TEST(CssShorthandExpander, ReadsDeclarationsInOrder)
{
    // Names are trimmed and lowercased, and "!important" stays part of the value. The parts ";;",
    // "novalue", ":x" and "stroke: " lack a colon, a name or a value and give no declaration. Both
    // fill entries are kept, because the result is a list in source order and merging comes only
    // with the expansion.
    const QList<CssDeclaration> declarations = css_shorthand::parsePropertiesOrdered(
        QStringLiteral(" Margin : 4px ; ;fill:red !important;novalue;:x;stroke: ;fill: blue"));
    EXPECT_EQ(declarations, (QList<CssDeclaration>{{"margin", "4px"}, {"fill", "red !important"}, {"fill", "blue"}}));
    EXPECT_TRUE(css_shorthand::parsePropertiesOrdered(QString()).isEmpty());
}

TEST(CssShorthandExpander, DistributesBoxValuesOverTheSides)
{
    // Values go to top, right, bottom and left. A missing bottom copies the top and a missing left
    // copies the right, so "1px 2px 3px" ends with left 2px; a fifth value is ignored. A marker
    // has no sides and gives its one value to start, mid and end, and a plain property such as
    // fill passes through.
    expectExpansions({
        {"margin: 1px 2px", "margin-top: 1px; margin-right: 2px; margin-bottom: 1px; margin-left: 2px"},
        {"margin: 1px 2px 3px", "margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 2px"},
        {"padding: 1px 2px 3px", "padding-top: 1px; padding-right: 2px; padding-bottom: 3px; padding-left: 2px"},
        {"margin: 1px 2px 3px 4px 5px", "margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 4px"},
        {"Margin : 4px", "margin-top: 4px; margin-right: 4px; margin-bottom: 4px; margin-left: 4px"},
        {"border-width: thin thick",
         "border-top-width: thin; border-right-width: thick; border-bottom-width: thin; border-left-width: thick"},
        {"border-style: solid",
         "border-top-style: solid; border-right-style: solid; border-bottom-style: solid; border-left-style: solid"},
        {"border-color: red green blue",
         "border-top-color: red; border-right-color: green; border-bottom-color: blue; border-left-color: green"},
        {"marker: url(#m)", "marker-start: url(#m); marker-mid: url(#m); marker-end: url(#m)"},
        {"fill: red", "fill: red"},
    });
    // Called directly with white space only, a box shorthand passes the declaration on.
    EXPECT_EQ(longhandText(css_shorthand::expandBoxModel(QStringLiteral("margin"), QStringLiteral(" "))), "margin:  ");
}

TEST(CssShorthandExpander, ExpandsBordersByKindOfToken)
{
    // Tokens are told apart by kind, not by place, and a kind that is not given writes no
    // longhand: "solid" alone sets only the four styles. Of two colors the later wins, so "blue
    // green" gives green. A later declaration replaces the value but keeps the longhand's first
    // position, which is why border-top-color stays ahead of the other sides in both override
    // rows.
    expectExpansions({
        {"border: 2px dashed red",
         "border-top-width: 2px; border-right-width: 2px; border-bottom-width: 2px; border-left-width: 2px; "
         "border-top-style: dashed; border-right-style: dashed; border-bottom-style: dashed; border-left-style: "
         "dashed; border-top-color: red; border-right-color: red; border-bottom-color: red; border-left-color: red"},
        {"border: solid",
         "border-top-style: solid; border-right-style: solid; border-bottom-style: solid; border-left-style: solid"},
        {"border-top: thick #000", "border-top-width: thick; border-top-color: #000"},
        {"border-left: 1PX none blue green", "border-left-width: 1PX; border-left-style: none; border-left-color: green"},
        {"border: 1px solid red; border-top-color: blue",
         "border-top-width: 1px; border-right-width: 1px; border-bottom-width: 1px; border-left-width: 1px; "
         "border-top-style: solid; border-right-style: solid; border-bottom-style: solid; border-left-style: solid; "
         "border-top-color: blue; border-right-color: red; border-bottom-color: red; border-left-color: red"},
        {"border-top-color: blue; border-color: red",
         "border-top-color: red; border-right-color: red; border-bottom-color: red; border-left-color: red"},
    });
}

TEST(CssShorthandExpander, ExpandsBorderRadiusPerCorner)
{
    // The values before and after the slash are spread over the corners separately and then
    // paired: "10px 20px / 5px" becomes 10, 20, 10, 20 against 5 four times. Without a slash each
    // corner gets one value. With two slashes the text is not split, so the slashes count as
    // values and the first four tokens are used.
    expectExpansions({
        {"border-radius: 10px 20px / 5px",
         "border-top-left-radius: 10px 5px; border-top-right-radius: 20px 5px; border-bottom-right-radius: 10px 5px; "
         "border-bottom-left-radius: 20px 5px"},
        {"border-radius: 4px",
         "border-top-left-radius: 4px; border-top-right-radius: 4px; border-bottom-right-radius: 4px; "
         "border-bottom-left-radius: 4px"},
        {"border-radius: 1px 2px 3px",
         "border-top-left-radius: 1px; border-top-right-radius: 2px; border-bottom-right-radius: 3px; "
         "border-bottom-left-radius: 2px"},
        {"border-radius: 1px / 2px / 3px",
         "border-top-left-radius: 1px; border-top-right-radius: /; border-bottom-right-radius: 2px; "
         "border-bottom-left-radius: /"},
    });
    // Empty text still fills the four corners, with zeros.
    EXPECT_EQ(css_shorthand::parseBorderRadiusValues(QString()),
              (std::array<QString, 4>{"0", "0", "0", "0"}));
}

TEST(CssShorthandExpander, ExpandsBackgrounds)
{
    // Once an image is found, the result holds color, position, size and repeat as well: first the
    // parts that were recognised, then defaults for the rest. Without an image only the recognised
    // parts are written, so "red" gives just a color. The single keywords none and inherit set
    // image and color together. Where nothing is recognised, as with "fixed" or an empty url(),
    // the declaration is passed on whole.
    expectExpansions({
        {"background: red", "background-color: red"},
        {"background: rgb(0, 0, 0)", "background-color: rgb(0, 0, 0)"},
        {"background: none", "background-color: transparent; background-image: none"},
        {"background: INHERIT", "background-color: transparent; background-image: inherit"},
        {"background: url(a.png) no-repeat center top",
         "background-image: url(a.png); background-repeat: no-repeat; background-position: center top; "
         "background-color: transparent; background-size: auto"},
        {"background: #fff URL(b.png) 10px 20px / cover fixed",
         "background-image: URL(b.png); background-color: #fff; background-position: 10px 20px; "
         "background-size: auto; background-repeat: repeat"},
        {"background: linear-gradient(red, blue)",
         "background-image: linear-gradient(red, blue); background-color: transparent; background-position: 0% 0%; "
         "background-size: auto; background-repeat: repeat"},
        // The image stops at the first ")", so the rest of a nested gradient is left over.
        {"background: linear-gradient(rgb(1,2,3), blue)",
         "background-image: linear-gradient(rgb(1,2,3); background-color: transparent; background-position: 0% 0%; "
         "background-size: auto; background-repeat: repeat"},
        {"background: 10px 20px", "background-position: 20px"},
        {"background: blue repeat-x left", "background-color: blue; background-repeat: repeat-x; background-position: left"},
        {"background: fixed", "background: fixed"},
        {"background: url()", "background: url()"},
        // A data URL is cut at its ";": what is left is no image and the rest has no ":".
        {"background: url(data:image/png;base64,iVBORw0KGgo=)", "background: url(data:image/png"},
    });
    // Spaces inside parentheses do not split a token, and runs of spaces outside them give no
    // empty tokens.
    EXPECT_EQ(css_shorthand::tokenizeBackgroundValue(QStringLiteral(" url(a b)  rgb(0, 0, 0) x ")),
              (QStringList{"url(a b)", "rgb(0, 0, 0)", "x"}));
}

TEST(CssShorthandExpander, ExpandsOffsets)
{
    // Without a path function the value passes through, except for "none", which resets three
    // longhands. With one, the other tokens may stand on either side of it, and a later token of
    // the same kind wins: 5 replaces 30 as the distance, and 45deg replaces auto. Function names
    // match in either letter case but keep their spelling, and unknown words are dropped.
    expectExpansions({
        {"offset: none", "offset-path: none; offset-distance: 0; offset-rotate: auto"},
        {"offset: 10px", "offset: 10px"},
        {"offset: path('M0 0 L10 10') 50% auto",
         "offset-path: path('M0 0 L10 10'); offset-distance: 50%; offset-rotate: auto"},
        {"offset: path('M0 0') auto 45deg", "offset-path: path('M0 0'); offset-rotate: 45deg"},
        {"offset: 30 ray(45deg closest-side) reverse 5",
         "offset-path: ray(45deg closest-side); offset-distance: 5; offset-rotate: reverse"},
        {"offset: Polygon(0 0, 1 1) junk", "offset-path: Polygon(0 0, 1 1)"},
    });
}

TEST(CssShorthandExpander, ClassifiesTokens)
{
    using namespace css_shorthand;
    EXPECT_TRUE(isLengthToken(QStringLiteral("-.5em")));
    EXPECT_TRUE(isLengthToken(QStringLiteral("12")));
    // Length units are matched in lower case here, while isBorderWidth() below also takes
    // capitals.
    EXPECT_FALSE(isLengthToken(QStringLiteral("12PX")));
    // A trailing newline must fail; a regular expression that ends in "$" would by default let it
    // through.
    EXPECT_FALSE(isLengthToken(QStringLiteral("12px\n")));
    EXPECT_TRUE(isBorderWidth(QStringLiteral("3PX")));
    EXPECT_FALSE(isBorderWidth(QStringLiteral("3%")));
    EXPECT_TRUE(isBackgroundColor(QStringLiteral(" HSL(1, 2%, 3%)")));
    EXPECT_TRUE(isNamedColor(QStringLiteral("CurrentColor")));
    // The set of names is limited, so a valid CSS color name can still be refused.
    EXPECT_FALSE(isNamedColor(QStringLiteral("navy")));
    EXPECT_TRUE(isOffsetRotate(QStringLiteral("-1.5turn")));
    EXPECT_FALSE(isOffsetRotate(QStringLiteral("1DEG")));
}

TEST(CssShorthandExpander, ReadsLongRunsOfUnclosedImagesInOnePass)
{
    // Gives 800,000 characters without one closing parenthesis. A search that ran to the end again
    // from each "url(" would take quadratic time, and this test would then seem to hang. There is
    // no time limit to assert, so the check itself is only that both properties pass the text on
    // unchanged.
    const QString urls = QStringLiteral("url(").repeated(200000);
    EXPECT_EQ(longhandText(CssShorthandExpander::expandProperty(QStringLiteral("background"), urls)),
              QStringLiteral("background: ") + urls);
    EXPECT_EQ(longhandText(CssShorthandExpander::expandProperty(QStringLiteral("offset"), urls)),
              QStringLiteral("offset: ") + urls);
}
