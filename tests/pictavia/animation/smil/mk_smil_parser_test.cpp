/*
 * Turns small SVG texts into documents, runs the SMIL and CSS animation parsing over them, and
 * checks the animations that come back. The helpers go through one path: markup is parsed to a
 * document, the document is handed to the animation parser, and the test reads the resulting list.
 * Most tests are tables in which a row pairs markup with the expected values or with the
 * expectation that no animation is made. The later tests cover whole documents, random text that
 * must not raise exceptions, and the values that parsed animations compute.
 */
#include "pictavia/src/animation/smil/mk_smil_parser.h"

#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace {

using SmilParserAnimations = QList<std::shared_ptr<SmilAnimation>>;

// Keeps the document together with its animations, so that a test can look up elements by id after
// parsing and check what parsing left on them, such as hasAnimations() or custom properties.
struct SmilParserResult
{
    SvgDocument document;
    SmilParserAnimations animations;
};

SmilParserResult smilParserParse(const QString &markup)
{
    // The document has to exist first, because the animation parser walks its nodes. It is moved
    // into the result only after that walk has finished.
    SvgDocument document = SvgParser::parse(markup);
    SmilParserAnimations animations = SmilParser::parseAnimations(document);
    return {std::move(document), std::move(animations)};
}

// One element inside a rect inside the picture.
SmilParserAnimations smilParserElement(const char *element)
{
    // The temporary document is destroyed when this statement ends and only the list is moved out.
    // Callers therefore check what an animation itself stores and leave its target node alone.
    return smilParserParse(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect>") + QString::fromUtf8(element)
                           + QStringLiteral("</rect></svg>"))
        .animations;
}

// Integers written at the call site become doubles on the way in, so {10, 20} gives two QVariants
// that hold double, the form expected of number attributes.
QVariantList smilParserNumbers(std::initializer_list<double> numbers)
{
    QVariantList values;
    for (double number : numbers) {
        values.append(number);
    }
    return values;
}

} // namespace

// Each row holds one element and a check for the animation it yields. A row must give exactly one
// animation, even where some of its attributes are unreadable, since those fall back to defaults.
TEST(SmilParser, ReadsTheAttributesOfAnimationElements)
{
    using Check = std::function<void(const SmilAnimation &)>;
    // One check captures this by reference, so it has to outlive the table and the loop below.
    const double infinite = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *element;
        // A std::function is needed because each lambda has its own type and one of them has a
        // capture.
        Check check;
    };
    // Rows with a one-line check carry rules of their own. Entries of a values list that are not
    // numbers are dropped and units are cut off, so '10px; 20%; abc' becomes 10 and 20. A calcMode
    // is trimmed and matched without regard to case, and an unknown word gives linear even for
    // visibility, which is discrete when the attribute is absent. Motion without a path or values
    // gets two points: from 1,2 by 3,4 ends at 4,6, and a missing from counts as 0,0.
    const Case cases[] = {
        {"<set attributeName='x' to='5' dur='1s'/>",
         [](const SmilAnimation &a) {
             EXPECT_EQ(a.type(), SmilAnimationType::set);
             // Times are whole microseconds, so 1s is 1'000'000.
             EXPECT_EQ(a.dur(), 1'000'000);
             // The value is converted by the type of the attribute: x is numeric, so the text 5
             // arrives as the number 5.0.
             EXPECT_EQ(a.to(), QVariant(5.0));
             EXPECT_EQ(a.begin(), 0);
             EXPECT_TRUE(a.beginConditions().isEmpty());
             // From here on the defaults of absent attributes are pinned: no end, one run, the
             // value removed afterwards, and replacing rather than adding.
             EXPECT_EQ(a.end(), std::nullopt);
             EXPECT_EQ(a.repeatCount(), 1.0);
             EXPECT_EQ(a.fill(), SmilFillMode::remove);
             EXPECT_EQ(a.additive(), SmilAdditiveMode::replace);
             EXPECT_FALSE(a.accumulate());
             EXPECT_EQ(a.values(), std::nullopt);
         }},
        {"<animate attributeName='x' dur='2s' begin='2s'/>",
         [](const SmilAnimation &a) {
             // A begin made of one plain offset is stored directly in begin() and leaves the
             // condition list empty.
             EXPECT_EQ(a.begin(), 2'000'000);
             EXPECT_TRUE(a.beginConditions().isEmpty());
         }},
        {"<animate attributeName='x' dur='2s' begin='2s; click'/>",
         [](const SmilAnimation &a) {
             // As soon as the list contains an event, the offset moves into the conditions as well
             // and begin() stays 0. Code that reads only begin() would miss the two seconds here.
             EXPECT_EQ(a.begin(), 0);
             // An assertion, because the next checks index the list. It leaves only this lambda,
             // so the loop still goes on to the next row.
             ASSERT_EQ(a.beginConditions().size(), 2);
             EXPECT_EQ(a.beginConditions()[0], TimingCondition(OffsetCondition{2'000'000}));
             EXPECT_TRUE(std::holds_alternative<EventCondition>(a.beginConditions()[1]));
         }},
        {"<animate attributeName='x' dur='2s' begin='%%%'/>",
         [](const SmilAnimation &a) {
             // An unreadable begin does not drop the element; it acts as if the attribute were
             // absent.
             EXPECT_EQ(a.begin(), 0);
             EXPECT_TRUE(a.beginConditions().isEmpty());
         }},
        {"<animate attributeName='x' dur='2s' end='3s' id='a1'/>",
         [](const SmilAnimation &a) {
             // The end attribute follows the same split as begin: a lone offset is a plain time
             // without conditions.
             EXPECT_EQ(a.end(), 3'000'000);
             EXPECT_TRUE(a.endConditions().isEmpty());
             EXPECT_EQ(a.id(), QStringLiteral("a1"));
         }},
        {"<animate attributeName='x' dur='2s' end='click'/>",
         [](const SmilAnimation &a) {
             // An event has no time known in advance, so end() is empty and the condition alone
             // carries it.
             EXPECT_EQ(a.end(), std::nullopt);
             EXPECT_EQ(a.endConditions().size(), 1);
         }},
        {"<animateTransform attributeName='transform' type='Rotate' from='0 50 50' to='90 50 50' dur='1s'/>",
         [](const SmilAnimation &a) {
             EXPECT_EQ(a.type(), SmilAnimationType::animateTransform);
             // Only the attribute named transform gets the transform type. The kind is lowercased
             // and wrapped around the numbers, so type Rotate with '0 50 50' is stored as rotate(0
             // 50 50).
             EXPECT_EQ(a.attributeType(), SvgAttributeType::transform);
             EXPECT_EQ(a.from(), QVariant(QStringLiteral("rotate(0 50 50)")));
             EXPECT_EQ(a.to(), QVariant(QStringLiteral("rotate(90 50 50)")));
         }},
        {"<animateTransform attributeName='gradientTransform' type='rotate' from='0 50 50' dur='1s'/>",
         [](const SmilAnimation &a) {
             // With gradientTransform the attribute is handled as a string, and the numbers are
             // kept as written without the function name around them.
             EXPECT_EQ(a.attributeType(), SvgAttributeType::string);
             EXPECT_EQ(a.from(), QVariant(QStringLiteral("0 50 50")));
         }},
        {"<animate attributeName='x' values='10px; 20%; abc' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.values(), smilParserNumbers({10, 20})); }},
        {"<animate attributeName='visibility' values='hidden;visible' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.calcMode(), SmilCalcMode::discrete); }},
        {"<animate attributeName='x' from='0' to='1' dur='1s'/>",
         [](const SmilAnimation &a) {
             // Without a calcMode the choice depends on the attribute type: numbers can be
             // interpolated and get linear.
             EXPECT_EQ(a.calcMode(), SmilCalcMode::linear);
             EXPECT_EQ(a.attributeType(), SvgAttributeType::number);
         }},
        {"<animate attributeName='data-level' from='a' to='b' dur='1s'/>",
         [](const SmilAnimation &a) {
             // An unknown attribute is treated as a string. Strings have nothing between them, so
             // the mode becomes discrete.
             EXPECT_EQ(a.calcMode(), SmilCalcMode::discrete);
             EXPECT_EQ(a.attributeType(), SvgAttributeType::string);
         }},
        {"<animate attributeName='x' calcMode=' Paced ' values='0;5;20' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.calcMode(), SmilCalcMode::paced); }},
        {"<animate attributeName='visibility' calcMode='wobbly' values='hidden;visible' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.calcMode(), SmilCalcMode::linear); }},
        {"<animate attributeName='x' accumulate='Sum' additive=' SUM ' dur='1s'/>",
         [](const SmilAnimation &a) {
             // The two attributes are read differently: accumulate must be exactly 'sum', so 'Sum'
             // counts as off, while additive is trimmed and matched without regard to case.
             EXPECT_FALSE(a.accumulate());
             EXPECT_EQ(a.additive(), SmilAdditiveMode::sum);
         }},
        {"<animate attributeName='x' accumulate='sum' fill=' Freeze ' dur='1s'/>",
         [](const SmilAnimation &a) {
             // The exact spelling turns accumulation on, and fill accepts spaces and capitals as
             // additive does.
             EXPECT_TRUE(a.accumulate());
             EXPECT_EQ(a.fill(), SmilFillMode::freeze);
         }},
        {"<animate attributeName='x' repeatCount='indefinite' dur='1s'/>",
         [&](const SmilAnimation &a) { EXPECT_EQ(a.repeatCount(), infinite); }},
        {"<animate attributeName='x' repeatCount='2.5' repeatDur='4s' dur='1s'/>",
         [](const SmilAnimation &a) {
             // Both limits are stored side by side. The parser does not settle which one ends
             // first, although 2.5 runs of 1s would be over before the 4s.
             EXPECT_EQ(a.repeatCount(), 2.5);
             EXPECT_EQ(a.repeatDur(), 4'000'000);
         }},
        {"<animate attributeName='x' repeatCount='abc' repeatDur='indefinite' dur='1s'/>",
         [](const SmilAnimation &a) {
             // An unreadable count falls back to a single run. An indefinite repeatDur sets no
             // limit and is stored as no value.
             EXPECT_EQ(a.repeatCount(), 1.0);
             EXPECT_EQ(a.repeatDur(), std::nullopt);
         }},
        {"<animate attributeName='x' keySplines='0 0 1 1; 0.5 0 0.5' keyTimes='0; x; 1' values='0;1' dur='1s'/>",
         [](const SmilAnimation &a) {
             // Bad entries are dropped one by one. The second spline has three numbers instead of
             // four, and x is no number, which leaves one spline and the key times 0 and 1, still
             // one for each of the two values.
             EXPECT_EQ(a.keySplines(), QList<CubicBezier>{CubicBezier(0, 0, 1, 1)});
             EXPECT_EQ(a.keyTimes(), (QList<double>{0, 1}));
         }},
        {"<animateMotion values='10,10; 20,20; 30,30' rotate=' auto ' dur='1s'/>",
         [](const SmilAnimation &a) {
             // A motion names no attribute. It is stored as a transform that adds to the existing
             // one, with the path in from() and the trimmed rotate word in to().
             EXPECT_EQ(a.type(), SmilAnimationType::animateMotion);
             EXPECT_EQ(a.attributeName(), QStringLiteral("transform"));
             EXPECT_EQ(a.attributeType(), SvgAttributeType::transform);
             EXPECT_EQ(a.additive(), SmilAdditiveMode::sum);
             // The listed points are joined into path data, a move to the first and a line to each
             // later one, with one decimal. That is why values() is empty below.
             EXPECT_EQ(a.from(), QVariant(QStringLiteral("M10.0,10.0 L20.0,20.0 L30.0,30.0")));
             EXPECT_EQ(a.to(), QVariant(QStringLiteral("auto")));
             EXPECT_EQ(a.values(), std::nullopt);
         }},
        {"<animateMotion values='7 8' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.from(), QVariant(QStringLiteral("M7.0,8.0"))); }},
        {"<animateMotion by='5,5' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.from(), QVariant(QStringLiteral("M0.0,0.0 L5.0,5.0"))); }},
        {"<animateMotion to='5,5' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.from(), QVariant(QStringLiteral("M0.0,0.0 L5.0,5.0"))); }},
        {"<animateMotion from='1,2' by='3,4' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.from(), QVariant(QStringLiteral("M1.0,2.0 L4.0,6.0"))); }},
        {"<animateMotion from='1,2' dur='1s'/>",
         [](const SmilAnimation &a) { EXPECT_EQ(a.from(), QVariant(QStringLiteral("M1.0,2.0 L1.0,2.0"))); }},
        {"<animateMotion path=' M0,0 L9,9 ' keyTimes='0;0.5;1' calcMode='spline' keySplines='0 0 1 1;0 0 1 1' "
         "dur='1s'/>",
         [](const SmilAnimation &a) {
             // A path attribute is only trimmed; its numbers are not rewritten as those of a point
             // list are.
             EXPECT_EQ(a.from(), QVariant(QStringLiteral("M0,0 L9,9")));
             // With three key times and no keyPoints, values() holds 0, 0.5 and 1, one entry for
             // each key time.
             EXPECT_EQ(a.values(), smilParserNumbers({0, 0.5, 1}));
             // Splines belong to the gaps between key times, so three times need two splines.
             EXPECT_EQ(a.keySplines()->size(), 2);
         }},
        {"<animateMotion path='M0,0 L9,9' keyTimes='0;1' keyPoints='0;1' calcMode='paced' dur='1s'/>",
         [](const SmilAnimation &a) {
             // Paced motion sets its own speed along the path, so both the key times and the key
             // points are discarded.
             EXPECT_EQ(a.keyTimes(), std::nullopt);
             EXPECT_EQ(a.values(), std::nullopt);
         }},
        {"<animateMotion path='M0,0 L9,9' keySplines='0 0 1 1' dur='1s'/>",
         [](const SmilAnimation &a) {
             // Splines count only with calcMode spline. Without it the mode is linear and they are
             // left out, instead of causing the element to be dropped.
             EXPECT_EQ(a.calcMode(), SmilCalcMode::linear);
             EXPECT_EQ(a.keySplines(), std::nullopt);
         }},
    };
    for (const Case &each : cases) {
        const SmilParserAnimations animations = smilParserElement(each.element);
        // This has to stop the test before first() is called on an empty list.
        ASSERT_EQ(animations.size(), 1) << each.element;
        // Adds the element to each failure message raised inside the check, which does not know
        // its row.
        SCOPED_TRACE(each.element);
        each.check(*animations.first());
    }
}

// Checks the clock syntax through the dur attribute. An unreadable duration shows itself as a
// missing animation, since an animate element needs one.
TEST(SmilParser, DurationsAndElementsThatGiveNoAnimation)
{
    // Expected times are in microseconds, and no value means that the element is dropped. 1:30 is
    // 60 + 30 seconds. In 1.9:30 the minutes are cut to 1, which gives the same 90 seconds.
    // 1.0000004s loses the 0.4 microseconds. 1e400s exceeds the range of a double and becomes the
    // indefinite time, whereas the word indefinite is not accepted here. A number needs the unit s
    // or ms, so 2, 1.5min and 1h fail, while negative times are read.
    const std::pair<const char *, std::optional<SmilDuration>> durations[] = {
        {"2s", 2'000'000},       {"250ms", 250'000},      {"1:30", 90'000'000},    {"0:01:00.5", 60'500'000},
        {" 1.5s ", 1'500'000},   {"-1s", -1'000'000},     {"1.0000004s", 1'000'000},       {"1.9:30", 90'000'000},
        {"2", std::nullopt},     {"1.5min", std::nullopt}, {"1h", std::nullopt},  {"indefinite", std::nullopt},
        {"1:2:3:4", std::nullopt}, {"1:x", std::nullopt}, {"NaNs", std::nullopt}, {"ms", std::nullopt},
        {"1e400s", kSmilIndefiniteTime},
    };
    for (const auto &[dur, expected] : durations) {
        // The byte array behind constData() is a temporary. It lives until the end of this whole
        // expression, long enough for the call to copy the text.
        const SmilParserAnimations animations = smilParserElement(
            (QStringLiteral("<animate attributeName='x' from='0' to='1' dur='") + QString::fromLatin1(dur)
             + QStringLiteral("'/>"))
                .toUtf8()
                .constData());
        // Stops before first() would be used on an empty list; the check below runs only when a
        // duration is expected.
        ASSERT_EQ(animations.size(), expected ? 1 : 0) << dur;
        if (expected) {
            EXPECT_EQ(animations.first()->dur(), *expected) << dur;
        }
    }
    // Each element lacks something it cannot do without: a duration, an attribute name, a
    // transform type or a motion path. A motion with both to and by is dropped too, although
    // either one alone gives a path.
    const char *nothing[] = {
        "<set attributeName='x' to='5'/>",
        "<animate from='0' to='1' dur='1s'/>",
        "<animateTransform attributeName='transform' from='0' to='90' dur='1s'/>",
        "<animateMotion to='5,5' by='5,5' dur='1s'/>",
        "<animateMotion dur='1s'/>",
        "<animateMotion path='M0,0 L1,1'/>",
        // The constructor rejects key times that are not one per value.
        "<animate attributeName='x' values='0;1' keyTimes='0' dur='1s'/>",
    };
    for (const char *element : nothing) {
        EXPECT_TRUE(smilParserElement(element).isEmpty()) << element;
    }
}

// One failing element must not end the walk, so its siblings and the rest of the tree still give
// their animations.
TEST(SmilParser, AnElementThatCannotBeBuiltIsDroppedAndTheWalkGoesOn)
{
    const SmilParserResult result = smilParserParse(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<rect id='r'>"
        "<animate attributeName='x' calcMode='spline' keySplines='0 0 1 1; 0.5 0 0.5' values='0;5;10' dur='1s'/>"
        "<animate attributeName='y' values='0;5' dur='1s'/>"
        "</rect>"
        "<defs><circle id='c'><animate attributeName='r' from='1' to='2' dur='1s'/></circle></defs>"
        "<g id='g'><animate attributeName='opacity' dur='1s'><set attributeName='width' to='2' dur='1s'/></animate></g>"
        "</svg>"));
    // Five elements are present and four survive. The first has three values and so needs two
    // splines, but its second spline is malformed and dropped, leaving one.
    ASSERT_EQ(result.animations.size(), 4);
    EXPECT_EQ(result.animations[0]->attributeName(), QStringLiteral("y"));
    // Content of defs is walked like the rest of the tree.
    EXPECT_EQ(result.animations[1]->attributeName(), QStringLiteral("r"));
    // An animation without from, to or values is still built.
    EXPECT_EQ(result.animations[2]->attributeName(), QStringLiteral("opacity"));
    // An animation element inside another animates that element.
    EXPECT_EQ(result.animations[3]->attributeName(), QStringLiteral("width"));
    EXPECT_EQ(result.animations[3]->targetNode()->tag(), QStringLiteral("animate"));
    // The rect is marked although one of its two animations failed; the one that was built is
    // enough.
    for (const char *id : {"r", "c", "g"}) {
        EXPECT_TRUE(result.document.getElementById(QString::fromLatin1(id))->hasAnimations()) << id;
    }
    // The mark goes only to the element that is animated, not to its ancestors.
    EXPECT_FALSE(result.document.root()->hasAnimations());
}

// A motion without a path of its own takes one from an mpath child, which refers to a path or to a
// switch that selects one.
TEST(SmilParser, MotionPathsFromMpathReferences)
{
    struct Case
    {
        const char *markup;
        std::optional<QString> path;
    };
    // Puts the definitions before the moving rect and declares the xlink prefix, which one case
    // needs for xlink:href.
    const auto picture = [](const char *rootAttributes, const char *definitions, const char *mpath) {
        return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ")
               + QString::fromUtf8(rootAttributes) + u'>' + QString::fromUtf8(definitions)
               + QStringLiteral("<rect><animateMotion dur='1s'>") + QString::fromUtf8(mpath)
               + QStringLiteral("</animateMotion></rect></svg>");
    };
    // The French path is taken only if the language of the root matches. Otherwise the group is
    // entered, its first path is passed over because its data is blank, and the next one is used.
    const char *languageSwitch =
        "<switch id='s'><path systemLanguage='fr' d='M1,1 L2,2'/><g><path d=' '/><path d='M5,5 L6,6'/></g></switch>";
    // The language fr-CA matches fr by its first part; en-US or no language at all leads to the
    // group. Among the other conditions the Shape feature is met, while Extensibility and the
    // extension x are not, so that switch falls through to its third path. With two mpath children
    // the first wins, and both '#p' and 'url(#p)' are read. A circle, an unknown id or an empty
    // fragment gives no path.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {picture("xml:lang='en-US'", languageSwitch, "<mpath href='#s'/>"), QStringLiteral("M5,5 L6,6")},
        {picture("xml:lang='fr-CA'", languageSwitch, "<mpath href='#s'/>"), QStringLiteral("M1,1 L2,2")},
        {picture("", languageSwitch, "<mpath xlink:href='#s'/>"), QStringLiteral("M5,5 L6,6")},
        {picture("xml:lang='en'",
                 "<switch id='s'><path requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape' d='M1,1'/></switch>",
                 "<mpath href='#s'/>"),
         QStringLiteral("M1,1")},
        {picture("",
                 "<switch id='s'><path requiredFeatures='http://www.w3.org/TR/SVG11/feature#Extensibility' d='M1,1'/>"
                 "<path requiredExtensions='x' d='M2,2'/><path d='M3,3'/></switch>",
                 "<mpath href='#s'/>"),
         QStringLiteral("M3,3")},
        {picture("", "<path id='p' d=' M0,0 L3,4 '/><path id='q' d='M9,9'/>", "<mpath href='#p'/><mpath href='#q'/>"),
         QStringLiteral("M0,0 L3,4")},
        {picture("", "<path id='p' d='M0,0 L3,4'/>", "<mpath href='url(#p)'/>"), QStringLiteral("M0,0 L3,4")},
        {picture("", "<circle id='p'/>", "<mpath href='#p'/>"), std::nullopt},
        {picture("", "<path id='p' d='M0,0 L3,4'/>", "<mpath href='#missing'/>"), std::nullopt},
        {picture("", "<path id='p' d='M0,0 L3,4'/>", "<mpath href='#'/>"), std::nullopt},
    };
    for (const auto &[markup, path] : cases) {
        const SmilParserAnimations animations = smilParserParse(markup).animations;
        // Without a path the motion is dropped as a whole, so the expected count follows from
        // whether the row has one.
        ASSERT_EQ(animations.size(), path ? 1 : 0) << markup.toStdString();
        if (path) {
            EXPECT_EQ(animations.first()->from(), QVariant(*path)) << markup.toStdString();
        }
    }
}

// Follows CSS animations from inline styles and from a style sheet, next to a SMIL element in the
// same picture.
TEST(SmilParser, CssAnimationsOfStylesAndStyleSheets)
{
    const SmilParserResult result = smilParserParse(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<style>"
        "@keyframes grow { from { width: 1 } to { width: 2 } }"
        "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
        ".pulse { fill: red; --tone: 3; animation: grow 2s }"
        "</style>"
        "<rect id='smil'><animate attributeName='x' from='0' to='1' dur='1s'/></rect>"
        "<circle id='inline' style='--size: 4; animation: fade 1s'/>"
        "<rect id='missing' style='animation: nowhere 1s'/>"
        "<rect id='a' class='pulse' fill='blue'/>"
        "<g><rect id='b' class='other pulse'/></g>"
        "</svg>"));
    const SmilParserAnimations &animations = result.animations;
    // Five elements ask for an animation. The one naming keyframes that do not exist gives none.
    ASSERT_EQ(animations.size(), 4);
    // The order matches that of the elements in the document. The last one is nested in a group
    // and has two classes, so the rule has to match one word of the class attribute.
    const std::pair<const char *, const char *> expected[] = {
        {"x", "smil"}, {"opacity", "inline"}, {"width", "a"}, {"width", "b"}};
    for (qsizetype index = 0; index < animations.size(); ++index) {
        EXPECT_EQ(animations[index]->attributeName(), QString::fromLatin1(expected[index].first)) << index;
        EXPECT_EQ(animations[index]->targetNode()->id(), QString::fromLatin1(expected[index].second)) << index;
        EXPECT_TRUE(animations[index]->targetNode()->hasAnimations()) << index;
    }
    // The duration comes from the shorthand in the rule, not from the keyframes.
    EXPECT_EQ(animations[2]->dur(), 2'000'000);
    const std::shared_ptr<SvgNode> missing = result.document.getElementById(QStringLiteral("missing"));
    EXPECT_FALSE(missing->hasAnimations());
    // Custom properties are kept in an extension of the node, apart from its attributes. Here one
    // is written in the same inline style as an animation.
    const QString *size = SvgNodeCssVariablesExtension::cssCustomProperties(
                              *result.document.getElementById(QStringLiteral("inline")))
                              .properties.find(QStringLiteral("--size"));
    // A lookup that finds nothing gives a null pointer, so this must hold before the value is
    // read.
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(*size, QStringLiteral("4"));
    for (const char *id : {"a", "b"}) {
        const std::shared_ptr<SvgNode> node = result.document.getElementById(QString::fromLatin1(id));
        // The rule's fill replaces the one in the markup; its animation longhands stay off the node.
        EXPECT_EQ(node->getAttributeValue(QStringLiteral("fill")), QVariant(QStringLiteral("red"))) << id;
        // The typed and the raw value have to change together. The first rect starts as blue,
        // while the second has no fill, so the rule adds one.
        EXPECT_EQ(node->getRawAttributeValue(QStringLiteral("fill")), QStringLiteral("red")) << id;
        EXPECT_FALSE(node->getAttributeValue(QStringLiteral("animation-name")).isValid()) << id;
        EXPECT_FALSE(node->getAttributeValue(QStringLiteral("animation")).isValid()) << id;
        const QString *tone =
            SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.find(QStringLiteral("--tone"));
        // Custom properties declared in a rule reach each node that the rule matches, like those
        // of an inline style.
        ASSERT_NE(tone, nullptr) << id;
        EXPECT_EQ(*tone, QStringLiteral("3")) << id;
    }
}

namespace {

// A random run of the pieces, now and then with a printable character between them.
QString smilParserFragment(QRandomGenerator &random, const QStringList &pieces)
{
    QString text;
    // Between 0 and 11 pieces, so empty text is tried as well.
    const int count = int(random.bounded(12));
    for (int index = 0; index < count; ++index) {
        // About one pick in eight is a single character from 0x20 to 0x7e, the printable ASCII
        // range; the others take a whole piece. Whole pieces get deeper into the parsers than
        // random characters alone would.
        text += random.bounded(8) == 0 ? QChar(char16_t(0x20 + random.bounded(0x5f)))
                                       : pieces.at(random.bounded(int(pieces.size())));
    }
    return text;
}

} // namespace

// Builds 10'000 pictures from broken and valid fragments and requires that reading their
// animations throws nothing. A wrong result is not looked for, apart from two checks that the
// parsing really took place.
TEST(SmilParser, RandomTimingKeyframesAndShorthandsNeverThrow)
{
    // Used for begin, end and the duration of the motion. The two very large numbers test times
    // that do not fit the microsecond count.
    const QStringList beginPieces = {
        "2s", "click", ";", " ", "a.end", "a.begin", "+", "-", "1.5", "ms", "min", "h", "indefinite", ".",
        "repeat(", ")", "a", "1e308", "99999999999999999999", ":", "wallclock(", "accessKey(", "0", "-1s",
    };
    const QStringList keyframePieces = {
        "@keyframes", "@KEYFRAMES", " ", "k", "{", "}", "from", "to", "50%", "150%", ",", "opacity:", "1", ";",
        "transform:", "rotate(", "translate(", "matrix(", "1e400", "turn", "px", ")", "animation-timing-function:",
        "steps(", "0", "start", "cubic-bezier(", "calc(", "%", "-", "fill:", "red", "visibility:", "none",
        "99999999999%", ".5%", "--v:", "var(", "--v",
    };
    const QStringList shorthandPieces = {
        "k", " ", ",", "1s", "-1s", "1e400s", "0s", "infinite", "steps(", "3", ")", "start", "cubic-bezier(",
        "0.1", "none", "paused", "alternate", "alternate-reverse", "both", "forwards", "(", "ms", "NaN", "ease",
        "-0", "2.5", "animation:", "animation-name:", ";",
    };
    const QStringList listPieces = {"0", "1", "0.5", ";", " ", ",", "-1", "1e400", "x", "px", "%", "NaN", ".5"};
    // The fixed seed makes a run of the same build draw the same texts again, so a failure can be
    // repeated.
    QRandomGenerator random(191);
    int runsWithCssAnimations = 0;
    for (int run = 0; run < 10'000; ++run) {
        const QString begin = smilParserFragment(random, beginPieces);
        const QString end = smilParserFragment(random, beginPieces);
        // Half the rules and shorthands name "k", so the conversion runs often.
        const QString keyframes = (random.bounded(2) ? QStringLiteral("@keyframes k { ") : QString())
                                  + smilParserFragment(random, keyframePieces) + QStringLiteral(" } ")
                                  + smilParserFragment(random, keyframePieces);
        const QString shorthand =
            (random.bounded(2) ? QStringLiteral("k ") : QString()) + smilParserFragment(random, shorthandPieces);
        // Escaping covers angle brackets, ampersands and double quotes, but not single quotes.
        // Random text therefore stands only in attributes with double quotes, where it cannot end
        // the attribute. The fixed keyframes named k follow the random ones, so that a shorthand
        // naming k has something to find.
        const QString markup =
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><style>") + keyframes.toHtmlEscaped()
            + QStringLiteral(" @keyframes k { from { opacity: 0 } } .c { animation: ") + shorthand.toHtmlEscaped()
            + QStringLiteral(" }</style><rect class='c' style=\"animation: ") + shorthand.toHtmlEscaped()
            + QStringLiteral("\"><animate attributeName='x' values='0;1' dur='1s' begin=\"") + begin.toHtmlEscaped()
            + QStringLiteral("\" end=\"") + end.toHtmlEscaped()
            + QStringLiteral("\"/><animateMotion path='M0,0 L1,1' dur=\"") + end.toHtmlEscaped()
            + QStringLiteral("\" begin=\"") + begin.toHtmlEscaped() + QStringLiteral("\"/><animate attributeName='x' ")
            + QStringLiteral("calcMode='spline' values=\"") + smilParserFragment(random, listPieces).toHtmlEscaped()
            + QStringLiteral("\" keyTimes=\"") + smilParserFragment(random, listPieces).toHtmlEscaped()
            + QStringLiteral("\" keySplines=\"") + smilParserFragment(random, listPieces).toHtmlEscaped()
            + QStringLiteral("\" dur='1s'/></rect></svg>");
        // Stays outside the try block, so the message below speaks of the animation parser and not
        // of the SVG parser.
        const SvgDocument document = SvgParser::parse(markup);
        try {
            const SmilParserAnimations animations = SmilParser::parseAnimations(document);
            // The animate element always reads: its duration and values are fixed.
            ASSERT_FALSE(animations.isEmpty()) << markup.toStdString();
            // The elements animate only x and the motion's transform.
            runsWithCssAnimations += std::any_of(animations.cbegin(), animations.cend(), [](const auto &animation) {
                return animation->attributeName() != u"x" && animation->attributeName() != u"transform";
            });
        } catch (const std::exception &error) {
            FAIL() << error.what() << " for " << markup.toStdString();
        }
    }
    // Guards the test itself: if conversion of CSS animations stopped working, the loop above
    // would pass without having tried it.
    EXPECT_GT(runsWithCssAnimations, 1000);
}

// Carries parsed animations one step further and asks for their values, so parser output and
// interpolation have to fit together.
TEST(SmilParser, ParsedAnimationsComputeTheirValues)
{
    const SmilParserResult result = smilParserParse(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<style>@keyframes fade { from { opacity: 0 } to { opacity: 1 } }</style>"
        "<rect><animate attributeName='x' values='0;10' dur='1s'/></rect>"
        "<rect><animateMotion values='0,0; 10,0' dur='1s'/></rect>"
        "<rect style='animation: fade 1s steps(2)'/>"
        "<rect style='animation: fade 1s linear'/>"
        "</svg>"));
    ASSERT_EQ(result.animations.size(), 4);
    // The second argument is the progress, so 0.5 between 0 and 10 gives 5.
    EXPECT_EQ(result.animations[0]->computeValue(0, 0.5).toDouble(), 5.0);
    // The point list has become a path of length 10, and half of it lies at 5,0. The exact text
    // also fixes the format of one decimal.
    EXPECT_EQ(result.animations[1]->computeValue(0, 0.5).toString(), QStringLiteral("translate(5.0, 0.0)"));
    // Two steps: the first half shows the start, the second half the middle value.
    EXPECT_EQ(result.animations[2]->computeValue(0, 0.3).toDouble(), 0.0);
    // With two steps, 0.75 * 2 = 1.5 is cut to 1, and 1 of 2 steps gives 0.5. The end value 1 does
    // not appear while the run lasts.
    EXPECT_EQ(result.animations[2]->computeValue(0, 0.75).toDouble(), 0.5);
    // The style names linear because the CSS default is ease, which would not give 0.25 at a
    // quarter of the time.
    EXPECT_DOUBLE_EQ(result.animations[3]->computeValue(0, 0.25).toDouble(), 0.25);
}
