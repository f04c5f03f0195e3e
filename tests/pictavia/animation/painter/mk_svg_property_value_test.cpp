/*
 * Checks how a property value is found and read: inline style, style rules, attributes, ancestors
 * and the context of a use element, then the conversion to numbers, lengths, colours and ids. The
 * lookups are static functions that take the style rules from AnimatedSvgPaintState, so
 * PropertyValueDocument publishes them there for its lifetime without running a paint. A typical
 * test parses a small document, fetches an element by id and compares the value found. The use
 * test adds a scope object that makes a context active for one block.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// A parsed document with its style sheet published as a paint would publish it.
class PropertyValueDocument
{
public:
    // The published state is shared by all readers, so constructing a second fixture replaces the
    // rules of the first. The rule pointer refers into the document owned here and is valid as
    // long as that document lives.
    explicit PropertyValueDocument(const QString &svg)
        : document(std::make_shared<SvgDocument>(SvgParser::parse(svg))),
          painter(document, {}, {}, {}, std::nullopt, false)
    {
        AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
        state.activeStyleRules = &document->selectorRules();
        state.activeCascadeResolver = std::make_shared<CssCascadeResolver>(document->selectorRules());
    }
    // The body runs before the members are destroyed, so the pointer to the rules is removed while
    // the document still exists.
    ~PropertyValueDocument() { AnimatedSvgPaintState::clear(); }

    // The id has to exist in the document, as the result is dereferenced without a check.
    SvgNode &node(const char *id) { return *document->getElementById(QString::fromUtf8(id)); }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

QString propertyText(const QVariant &value)
{
    return AnimatedSvgPainter::valueText(value);
}

QString colorOf(const QVariant &value, SvgNode &node)
{
    const std::optional<QColor> color = AnimatedSvgPainter::resolveColorForNode(value, node);
    // The word "absent" keeps a value that gives no colour distinct from any colour name, which is
    // written alpha first, such as #ff008000.
    return color ? color->name(QColor::HexArgb) : QStringLiteral("absent");
}

} // namespace

TEST(SvgPropertyValueTest, InlineStyleBeatsRuleBeatsAttribute)
{
    struct Case
    {
        const char *svg;
        const char *expected;
    };
    // Each case drops the strongest source of the one before: with the inline style gone the
    // rule's blue wins, and with the rule gone the attribute's red is left.
    const Case cases[] = {
        {"<svg><style>rect {fill: blue}</style><rect id='r' fill='red' style='fill:green'/></svg>",
         "#ff008000"},
        {"<svg><style>rect {fill: blue}</style><rect id='r' fill='red'/></svg>", "#ff0000ff"},
        {"<svg><rect id='r' fill='red'/></svg>", "#ffff0000"},
    };
    for (const Case &testCase : cases) {
        // Built inside the loop so that its rules are withdrawn before the next case publishes its
        // own.
        PropertyValueDocument fixture(QString::fromUtf8(testCase.svg));
        SvgNode &rect = fixture.node("r");
        const QVariant fill = AnimatedSvgPainter::getInheritedAttributeValue(rect, QStringLiteral("fill"));
        EXPECT_EQ(colorOf(fill, rect), QString::fromUtf8(testCase.expected)) << testCase.svg;
    }
}

TEST(SvgPropertyValueTest, OpacityInheritsOnlyWhenAskedAndBlendModeInherits)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><g opacity='0.5' mix-blend-mode='multiply'><rect id='plain'/>"
        "<rect id='asks' opacity='inherit'/></g></svg>"));
    // A group's opacity acts on the group as a whole. If the rect also took the 0.5 for itself, it
    // would be applied twice and give 0.25.
    EXPECT_FALSE(AnimatedSvgPainter::getInheritedAttributeValue(fixture.node("plain"),
                                                                QStringLiteral("opacity"))
                     .isValid());
    EXPECT_EQ(AnimatedSvgPainter::getInheritedNumber(fixture.node("asks"), QStringLiteral("opacity")),
              0.5);
    EXPECT_EQ(AnimatedSvgPainter::getInheritedString(fixture.node("plain"),
                                                     QStringLiteral("mix-blend-mode")),
              QStringLiteral("multiply"));
}

TEST(SvgPropertyValueTest, AncestorWhoseStyleSaysInheritIsSkippedWithItsAttribute)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><g stroke-width='7'><g stroke-width='3' style='stroke-width: inherit'>"
        "<rect id='r'/></g></g></svg>"));
    // On the inner group the style outranks the attribute, and the style says inherit. The 3 next
    // to it therefore must not be used, and the search goes on to the outer group's 7.
    EXPECT_EQ(AnimatedSvgPainter::getInheritedNumber(fixture.node("r"), QStringLiteral("stroke-width")),
              7.0);
}

TEST(SvgPropertyValueTest, ANumberAttributeHoldingAWordReadsAsNoNumber)
{
    // The document reads these attributes as numbers, a word as 0; the readers see the word.
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><g font-size='20'><text id='word' font-size='x-large' opacity='abc'/>"
        "<text id='unit' font-size='12pt' opacity=''/><text id='below'/></g></svg>"));
    // An unreadable value on the element itself ends the search: the result is no number, neither
    // 0 nor the group's 20. The caller can then tell a word from a missing attribute, which does
    // inherit, as "below" shows.
    EXPECT_FALSE(AnimatedSvgPainter::getInheritedNumber(fixture.node("word"), QStringLiteral("font-size")));
    EXPECT_FALSE(AnimatedSvgPainter::getInheritedNumber(fixture.node("word"), QStringLiteral("opacity")));
    // The unit is dropped and not converted, so 12pt reads as 12.
    EXPECT_EQ(AnimatedSvgPainter::getInheritedNumber(fixture.node("unit"), QStringLiteral("font-size")),
              12.0);
    EXPECT_FALSE(AnimatedSvgPainter::getInheritedNumber(fixture.node("unit"), QStringLiteral("opacity")));
    EXPECT_EQ(AnimatedSvgPainter::getInheritedNumber(fixture.node("below"), QStringLiteral("font-size")),
              20.0);
}

TEST(SvgPropertyValueTest, NumbersAndListsAndViewBoxes)
{
    auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
    // Trailing units and the percent sign are cut off, so 50% comes back as a plain 50. A caller
    // that needs a share of the viewport has to use getLengthWithViewportSupport.
    const std::pair<const char *, std::optional<double>> numbers[] = {
        {"12.5px", 12.5}, {"50%", 50.0}, {"auto", std::nullopt}, {"1e3", 1000.0}};
    for (const auto &[text, expected] : numbers) {
        rect->setAttribute(QStringLiteral("x"), QString::fromUtf8(text));
        EXPECT_EQ(AnimatedSvgPainter::getNumber(*rect, QStringLiteral("x")), expected) << text;
    }
    // Commas and runs of spaces both separate entries, and a word is left out without ending the
    // list.
    rect->setAttribute(QStringLiteral("values"), QStringLiteral("10, 20  word, 30"));
    EXPECT_EQ(AnimatedSvgPainter::getNumberList(*rect, QStringLiteral("values")),
              QList<double>({10, 20, 30}));
    EXPECT_TRUE(AnimatedSvgPainter::getNumberList(*rect, QStringLiteral("missing")).isEmpty());

    // Three numbers, a width of 0 and blank text are all refused, so a box returned from here can
    // be divided by its width.
    EXPECT_FALSE(AnimatedSvgPainter::parseViewBox(QStringLiteral("0 0 100")));
    EXPECT_FALSE(AnimatedSvgPainter::parseViewBox(QStringLiteral("0 0 0 50")));
    EXPECT_FALSE(AnimatedSvgPainter::parseViewBox(QStringLiteral("  ")));
    EXPECT_EQ(AnimatedSvgPainter::parseViewBox(QStringLiteral("0,0,100,50")), QRectF(0, 0, 100, 50));
}

TEST(SvgPropertyValueTest, PercentagesAreOfTheNearestViewport)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><svg viewBox='0 0 400 300'><rect id='inner' x='50%' y='50%'/></svg></svg>"));
    // The last argument picks the axis: true measures against the width, 400 * 0.5 = 200, and
    // false against the height, 300 * 0.5 = 150. The inner svg supplies the box, not the outer
    // one.
    EXPECT_EQ(fixture.painter.getLengthWithViewportSupport(fixture.node("inner"), QStringLiteral("x"), true),
              200.0);
    EXPECT_EQ(fixture.painter.getLengthWithViewportSupport(fixture.node("inner"), QStringLiteral("y"), false),
              150.0);

    // Replaces the state published by the first fixture, so that one's lookups have to come before
    // this line. With no viewport size to measure against, the bare number remains: 50% gives 50
    // and 2em gives 2.
    PropertyValueDocument bare(QStringLiteral("<svg><rect id='r' width='50%' height='2em'/></svg>"));
    EXPECT_EQ(bare.painter.getLengthWithViewportSupport(bare.node("r"), QStringLiteral("width"), true),
              50.0);
    EXPECT_EQ(bare.painter.getLengthWithViewportSupport(bare.node("r"), QStringLiteral("height"), false),
              2.0);
}

TEST(SvgPropertyValueTest, ReferencesAndAccumulatedScale)
{
    // The function name may be in any case, blanks and quotes around the id are removed, and the
    // fallback colour after it is ignored. A bare #grad is refused here, whereas an href takes
    // exactly that form.
    EXPECT_EQ(AnimatedSvgPainter::extractPaintServerId(QStringLiteral("URL( '#grad' ) red")),
              QStringLiteral("grad"));
    EXPECT_FALSE(AnimatedSvgPainter::extractPaintServerId(QStringLiteral("#grad")));
    auto use = std::make_shared<SvgNode>(QStringLiteral("use"));
    use->setAttribute(QStringLiteral("xlink:href"), QStringLiteral(" #grad "));
    EXPECT_EQ(AnimatedSvgPainter::extractHrefId(*use), QStringLiteral("grad"));

    PropertyValueDocument fixture(QStringLiteral(
        "<svg><g transform='scale(2,3)'><rect id='r' transform='scale(0.5)'/></g></svg>"));
    // Multiplies the scales of the ancestors with the element's own: 2 * 0.5 = 1 across and 3 *
    // 0.5 = 1.5 down.
    const auto [sx, sy] = AnimatedSvgPainter::computeAccumulatedScaleXY(fixture.node("r"));
    EXPECT_DOUBLE_EQ(sx, 1.0);
    EXPECT_DOUBLE_EQ(sy, 1.5);
}

TEST(SvgPropertyValueTest, CurrentColorIsResolvedWhereThePaintIsDeclared)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><g id='group' fill='currentColor' color='blue'><rect id='r' color='red'/></g>"
        "<rect id='lone' fill='currentColor'/></svg>"));
    SvgNode &rect = fixture.node("r");
    // The inherited value is still the word currentColor, so it has to be resolved against the
    // element that declared it. Resolved on the group it is blue; the same value resolved on the
    // rect gives the rect's own red. Callers therefore need this source node along with the value.
    SvgNode *source = AnimatedSvgPainter::findInheritedAttributeSourceNode(rect, QStringLiteral("fill"));
    ASSERT_EQ(source, &fixture.node("group"));
    const QVariant fill = AnimatedSvgPainter::getInheritedAttributeValue(rect, QStringLiteral("fill"));
    EXPECT_EQ(colorOf(fill, *source), QStringLiteral("#ff0000ff"));
    EXPECT_EQ(colorOf(fill, rect), QStringLiteral("#ffff0000"));
    SvgNode &lone = fixture.node("lone");
    // With no color set on the element or above it, currentColor comes out as black.
    EXPECT_EQ(colorOf(AnimatedSvgPainter::getInheritedAttributeValue(lone, QStringLiteral("fill")), lone),
              QStringLiteral("#ff000000"));
}

TEST(SvgPropertyValueTest, StyleOrAttributeReadsOnlyTheElementItself)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><style>rect {display: none}</style><g display='none'>"
        "<rect id='r' style='fill: red !important'/></g></svg>"));
    SvgNode &rect = fixture.node("r");
    // Both the style rule and the parent group say none, yet neither is read: this lookup covers
    // the element's inline style and its attributes.
    EXPECT_FALSE(AnimatedSvgPainter::getStyleOrAttributeValue(rect, QStringLiteral("display")).isValid());
    // The !important mark is removed from the value, so it can be read as a colour.
    EXPECT_EQ(propertyText(AnimatedSvgPainter::getStyleOrAttributeValue(rect, QStringLiteral("fill"))),
              QStringLiteral("red"));
}

TEST(SvgPropertyValueTest, UseContextHandsDownValuesAfterTheRoot)
{
    PropertyValueDocument fixture(QStringLiteral(
        "<svg><style>.inner {stroke: navy}</style><g stroke-width='4' style='--tone: olive'>"
        "<use id='u' href='#target' fill='purple'/></g>"
        "<defs><rect id='target' class='inner'/></defs></svg>"));
    // Describes the use element through which "target" is reached. The target's real parent is
    // defs, so the fill on the use and the stroke width on the group are out of reach of an
    // ordinary ancestor search.
    const auto context = std::make_shared<UseInheritanceContext>(
        fixture.document->getElementById(QStringLiteral("u")), nullptr,
        fixture.document->selectorRules(), QStringLiteral("target"));
    SvgNode &target = fixture.node("target");
    EXPECT_FALSE(AnimatedSvgPainter::getInheritedAttributeValue(target, QStringLiteral("fill")).isValid());
    {
        // While the scope lives, a search that finds nothing in the target's own tree continues at
        // the use element and its ancestors: purple comes from the use, 4 and the --tone property
        // from the group. The rule matching the target's class still supplies navy.
        const AnimatedSvgUseContextScope scope(context);
        EXPECT_EQ(colorOf(AnimatedSvgPainter::getInheritedAttributeValue(target, QStringLiteral("fill")), target),
                  QStringLiteral("#ff800080"));
        EXPECT_EQ(AnimatedSvgPainter::getInheritedNumber(target, QStringLiteral("stroke-width")), 4.0);
        EXPECT_EQ(propertyText(AnimatedSvgPainter::getInheritedAttributeValue(target, QStringLiteral("stroke"))),
                  QStringLiteral("navy"));
        EXPECT_EQ(activeCustomPropertyLookup()(QStringLiteral("--tone")), QStringLiteral("olive"));
        EXPECT_FALSE(AnimatedSvgPainter::getInheritedAttributeValue(target, QStringLiteral("opacity")).isValid());
    }
    // Leaving the block removes the context and the custom property lookup with it, so later
    // searches no longer see the use element.
    EXPECT_FALSE(AnimatedSvgPaintState::current().activeUseContext);
    EXPECT_FALSE(activeCustomPropertyLookup());
}
