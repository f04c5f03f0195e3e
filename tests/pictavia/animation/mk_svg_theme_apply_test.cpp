/*
 * Parses documents, runs applySvgTheme on them and checks how em and ex lengths turn into plain
 * numbers. The size in effect is passed down the tree from a starting value of 14, and an
 * element's own readable font size replaces it for that element and its descendants. One em is
 * that size and one ex is half of it. Results are mostly read from the raw attribute, where a
 * rewritten value shows as a number with ".0" and an untouched one as written.
 */
#include "pictavia/src/animation/mk_svg_theme_apply.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// The body starts inside the open svg tag, so it must supply the root's remaining attributes and
// the closing angle bracket itself.
SvgDocument themedDocument(const QString &body)
{
    SvgDocument document = SvgParser::parse(
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'") + body + QStringLiteral("</svg>"));
    applySvgTheme(document);
    return document;
}

} // namespace

TEST(SvgThemeApply, ResolvesEmAndExAgainstTheFontSizeInEffect)
{
    const SvgDocument document = themedDocument(QStringLiteral(
        " font-size='2em'><g id='g'><rect id='r' x='1.5em' y='2ex' width=' 3EM ' height='10px'"
        " stroke-width='0.5em' rx='2rem' ry='50%'/></g>"));
    const SvgNode &root = *document.root();
    // The root has no parent size, so 2em is 2 × 14 = 28. Both the typed and the raw value are
    // replaced.
    EXPECT_EQ(root.getAttributeValue(QStringLiteral("font-size")), QVariant(28.0));
    EXPECT_EQ(root.getRawAttributeValue(QStringLiteral("font-size")), QStringLiteral("28.0"));
    const SvgNode &rect = *document.getElementById(QStringLiteral("r"));
    const struct
    {
        const char *name;
        const char *raw;
    } cases[] = {
        {"x", "42.0"},          {"y", "28.0"},   {"width", "84.0"}, {"height", "10px"},
        {"stroke-width", "14.0"}, {"rx", "2rem"}, {"ry", "50%"},
    };
    // With 28 in effect, 1.5em is 42 and 2ex is 2 × 14 = 28. Spaces and upper case in " 3EM " do
    // not matter, while px, rem and percent lengths stay as they were.
    for (const auto &entry : cases) {
        EXPECT_EQ(rect.getRawAttributeValue(QString::fromUtf8(entry.name)), QString::fromUtf8(entry.raw))
            << entry.name;
    }
    // The base value must be replaced along with the raw text, and the attribute has to remain a
    // number.
    const AnimatableSvgAttribute *x = rect.attribute(QStringLiteral("x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->baseValue(), QVariant(42.0));
    EXPECT_EQ(x->type(), SvgAttributeType::number);
}

TEST(SvgThemeApply, FontSizesThatDoNotReadKeepTheInheritedSize)
{
    const SvgDocument document = themedDocument(QStringLiteral(
        "><g font-size='20px'><rect id='px' x='1em'/><g font-size='50%'><rect id='percent' x='1em'/></g>"
        "<g font-size='2rem'><rect id='rem' x='1em'/></g><g font-size='larger'><rect id='word' x='1em'/></g>"
        "<g font-size='0.5em'><rect id='half' x='1em' y='em' width='abc' height='1e1em'/></g></g>"
        "<circle id='root' r='1em' cx='2ex'/>"));
    const struct
    {
        const char *id;
        const char *name;
        const char *raw;
    } cases[] = {
        {"px", "x", "20.0"},     {"percent", "x", "20.0"}, {"rem", "x", "20.0"},
        {"word", "x", "20.0"},   {"half", "x", "10.0"},    {"half", "y", "em"},
        {"half", "width", "abc"}, {"half", "height", "100.0"}, {"root", "r", "14.0"},
        {"root", "cx", "14.0"},
    };
    // Inside the 20px group, sizes of 50%, 2rem and larger are not resolved, so 1em stays 20, but
    // 0.5em gives 10. A bare "em" has no number and is left alone, and "1e1em" is ten em, or 100.
    // The circle outside the group uses 14.
    for (const auto &entry : cases) {
        EXPECT_EQ(document.getElementById(QString::fromUtf8(entry.id))
                      ->getRawAttributeValue(QString::fromUtf8(entry.name)),
                  QString::fromUtf8(entry.raw))
            << entry.id << " " << entry.name;
    }
    const SvgNode &pixels = *document.root()->children().at(0);
    // A size in px is used but not rewritten; only the em size of the inner group becomes a
    // number.
    EXPECT_EQ(pixels.getRawAttributeValue(QStringLiteral("font-size")), QStringLiteral("20px"));
    EXPECT_EQ(document.getElementById(QStringLiteral("half"))->parent()->getRawAttributeValue(QStringLiteral("font-size")),
              QStringLiteral("10.0"));
}

TEST(SvgThemeApply, StyleSheetsAndStyleAttributesSetTheFontSizeInEffect)
{
    const SvgDocument document = themedDocument(QStringLiteral(
        " id='m'><style>#m { font-size: 16px } .big { font-size: 1.5em } .tiny { font-size: 50% }</style>"
        "<text id='label' y='-0.25em'><tspan id='line' x='0' dy='1.5em'>a</tspan></text>"
        "<g font-size='10' style='font-size: 20px'><rect id='inline' x='1em' y='1ex'/></g>"
        "<g class='big' font-size='10'><rect id='sheet' x='1em'/></g>"
        "<g class='tiny'><rect id='unread' x='1em'/></g>"
        "<g font-size='10'><rect id='attribute' x='1em'/></g>"));
    const struct
    {
        const char *id;
        const char *name;
        const char *raw;
    } cases[] = {
        {"label", "y", "-4.0"},     {"line", "dy", "24.0"},   {"inline", "x", "20.0"},
        {"inline", "y", "10.0"},    {"sheet", "x", "24.0"},   {"unread", "x", "16.0"},
        {"attribute", "x", "10.0"},
    };
    // The sheet sets 16 on the root, so -0.25em is -4. An inline style beats the attribute, giving
    // 20 rather than 10. The class big also beats its attribute and takes 1.5em from the parent's
    // 16, giving 24. The 50% of tiny is not read, so 16 stays.
    for (const auto &entry : cases) {
        EXPECT_EQ(document.getElementById(QString::fromUtf8(entry.id))
                      ->getRawAttributeValue(QString::fromUtf8(entry.name)),
                  QString::fromUtf8(entry.raw))
            << entry.id << " " << entry.name;
    }
}

TEST(SvgThemeApply, SecondRunChangesNothing)
{
    SvgDocument document = themedDocument(QStringLiteral(
        " font-size='2em'><g font-size='1.5em'><text id='t' x='1em' dx='2ex' y='3em'>a</text></g>"));
    const SvgNode &text = *document.getElementById(QStringLiteral("t"));
    const QString before = text.getRawAttributeValue(QStringLiteral("x")).value_or(QString())
                           + text.getRawAttributeValue(QStringLiteral("dx")).value_or(QString())
                           + text.getRawAttributeValue(QStringLiteral("y")).value_or(QString());
    // The root gives 28 and the group 1.5 × 28 = 42, so the joined values are 42.0, 42.0 and
    // 126.0. A missing attribute would shorten the text.
    EXPECT_EQ(before, QStringLiteral("42.042.0126.0"));
    // The first run left numbers without units, font sizes included, so nothing may be multiplied
    // again. The reference to the text node is read once more after the run.
    applySvgTheme(document);
    const QString after = text.getRawAttributeValue(QStringLiteral("x")).value_or(QString())
                          + text.getRawAttributeValue(QStringLiteral("dx")).value_or(QString())
                          + text.getRawAttributeValue(QStringLiteral("y")).value_or(QString());
    EXPECT_EQ(after, before);
    EXPECT_EQ(document.root()->getRawAttributeValue(QStringLiteral("font-size")), QStringLiteral("28.0"));
}
