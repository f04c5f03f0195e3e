/*
 * Exercises the bridge's DOM channels the way a picture's own script would: a query travels
 * through sendMessage as a JSON string, and the raw answer is parked in the out attribute of the
 * element r, where C++ picks it up and parses it. Answers and expectations are both reduced to
 * compact JSON text before they are compared. Parking the answer is itself a write that asks for a
 * repaint, so repaint counts include one for each call. Table rows that touch a document build a
 * new fixture, so a write in one row cannot reach the next. The last test calls the static helpers
 * directly, without a document.
 */
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"
#include "pictavia/src/animation/script/mk_svg_js_dom_channels.h"

#include "pictavia/animation/script/mk_svg_js_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Several expectations hang on details here. The root has width 0 but a viewBox of 200 by 100, one
// rect has no id, c has two blanks between its class names, bad ends in a command without numbers,
// and pg has an odd count of numbers. There is no text between the tags, so g1 has exactly four
// element children. Adding an element with an id changes the long list expected for an empty fill
// in the selector test.
const QString kDomChannelsFixture = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' id='root' width='0' height='100' viewBox='0 0 200 100'>"
    "<g id='g1' class='grp'>"
    "<rect id='a' class='b big' width='10' height='20' fill='red'/>"
    "<rect id='c' class='b  d' fill='blue' style='stroke: green'/>"
    "<circle id='e' class='x\ty' r='10'/>"
    "<rect class='noid' width='1'/>"
    "</g>"
    "<rect id='r' width='5' height='5'/>"
    "<line id='ln' x1='0' y1='0' x2='30' y2='40'/>"
    "<line id='back' x1='30' y1='40' x2='0' y2='0'/>"
    "<path id='two' d='M 0 0 L 10 0 M 20 20 L 20 30'/>"
    "<path id='bent' d='M 0 0 Q 10 0 10 10 T 20 20 T 30 30'/>"
    "<path id='bad' d='M 0 0 L'/>"
    "<polygon id='pg' points='0,0 10 0 10,10 7'/>"
    "<ellipse id='el' cx='5' cy='6' rx='2' ry='3'/>"
    "<use id='u' x='4' width='10' height='20'/>"
    "<svg id='inner' viewBox='1 2 30 40'/>"
    "</svg>");

// A bridge over the fixture; a channel's raw answer is read back through an attribute.
struct DomChannelsFixture
{
    // The order of these members matters: the bridge is built from document and its callback
    // increments repaints, so both must be declared before it. The callback holds this, so a
    // copied or moved fixture would go on counting in the old object.
    std::shared_ptr<SvgDocument> document = svgJsDocument(kDomChannelsFixture);
    int repaints = 0;
    SvgJsBridge bridge{{}, document, [this] { ++repaints; }};

    // The payload is a JavaScript expression, not JSON; the script turns it into JSON itself. With
    // getTagName and { id: 'e' } the script evaluates sendMessage('getTagName', JSON.stringify({
    // id: 'e' })) and stores the answer, quotes included, in out. Both texts go into one arg call,
    // so a percent sign followed by a digit inside the payload is not taken for a placeholder.
    QJsonValue call(const QString &channel, const QString &payload)
    {
        bridge.eval(QStringLiteral("document.getElementById('r').setAttribute('out',"
                                   "  sendMessage(%1, %2));")
                        .arg(QStringLiteral("'") + channel + QStringLiteral("'"),
                             QStringLiteral("JSON.stringify(") + payload + QStringLiteral(")")),
                    QStringLiteral("script"));
        const std::optional<QString> out =
            svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("out"));
        // No out attribute means that the script did not get as far as storing an answer, which is
        // kept apart from a channel that answered null.
        if (!out) {
            return QJsonValue(QJsonValue::Undefined);
        }
        // QJsonDocument takes just an array or an object at the top level, so a bare answer such
        // as 50 is read as [50] and then unwrapped.
        return QJsonDocument::fromJson((u'[' + *out + u']').toUtf8()).array().first();
    }
    std::optional<QString> attribute(const QString &id, const QString &name) const
    {
        return svgJsAttribute(*document, id, name);
    }
};

// Compact JSON of a value, so that failures print readably.
std::string domText(const QJsonValue &value)
{
    // The value is wrapped in an array for the same reason, so 50 prints as [50]. Both sides of a
    // comparison get the same brackets.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// Parsing the expected text and printing it again evens out blanks and key order, since
// QJsonObject keeps its keys sorted. Expectations can therefore list x, y, width and height in
// reading order.
std::string domJson(const char *text)
{
    return domText(QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first());
}

} // namespace

// Sends one payload per row and compares the whole answer. Unknown ids have a fixed answer per
// channel: null for a single id, tag name or attribute, an empty string for a style, false for a
// test, an empty list for lists, and zeros for geometry.
TEST(ScriptDomChannels, ReadingChannelsAnswerForFoundAndMissingIds)
{
    // The payload is a script expression and expected is JSON text, which is why expected strings
    // carry their own escaped quotes.
    struct Case
    {
        const char *channel;
        const char *payload;
        const char *expected;
    };
    // The root's rectangle comes from its viewBox. The stroke that c has in its style attribute is
    // not reported by getStyle, and g1 leaves its child without an id out of the list. For
    // lengths, ln is a 30 by 40 diagonal, so 50 long, and distance 25 is its middle, (15, 20). The
    // path two has two pieces of 10 with an uncounted jump between them: distance 15 uses up the
    // first and goes 5 into the second, giving (20, 25). Distances outside the path stop at its
    // ends. The box of u starts at 0 although x is 4.
    const Case cases[] = {
        {"getElementById", "{ id: 'a' }", "\"a\""},
        {"getElementById", "{ id: 'zz' }", "null"},
        {"getAttribute", "{ id: 'a', name: 'width' }", "\"10\""},
        {"getAttribute", "{ id: 'a', name: 'nothing' }", "null"},
        {"getAttribute", "{ id: 'zz', name: 'width' }", "null"},
        {"getStyle", "{ id: 'a', name: 'fill' }", "\"red\""},
        {"getStyle", "{ id: 'c', name: 'stroke' }", "\"\""},
        {"getStyle", "{ id: 'zz', name: 'fill' }", "\"\""},
        {"getTagName", "{ id: 'e' }", "\"circle\""},
        {"getTagName", "{ id: 'zz' }", "null"},
        {"querySelector", "{ id: null, selector: 'rect' }", "\"a\""},
        {"querySelector", "{ id: null, selector: '.nothing' }", "null"},
        {"querySelector", "{ id: 'zz', selector: 'rect' }", "null"},
        {"querySelectorAll", "{ id: 'zz', selector: 'rect' }", "[]"},
        {"getParentId", "{ id: 'a' }", "\"g1\""},
        {"getParentId", "{ id: 'root' }", "null"},
        {"getParentId", "{ id: 'zz' }", "null"},
        {"getChildrenIds", "{ id: 'g1' }", "[\"a\", \"c\", \"e\"]"},
        {"getChildrenIds", "{ id: 'zz' }", "[]"},
        {"getRootId", "{}", "\"root\""},
        {"getBoundingClientRect", "{ id: 'root' }",
         "{\"x\": 0, \"y\": 0, \"width\": 200, \"height\": 100, \"top\": 0, \"left\": 0,"
         " \"right\": 200, \"bottom\": 100}"},
        {"getBoundingClientRect", "{ id: 'a' }",
         "{\"x\": 0, \"y\": 0, \"width\": 10, \"height\": 20, \"top\": 0, \"left\": 0,"
         " \"right\": 10, \"bottom\": 20}"},
        {"getBoundingClientRect", "{ id: 'zz' }",
         "{\"x\": 0, \"y\": 0, \"width\": 0, \"height\": 0, \"top\": 0, \"left\": 0,"
         " \"right\": 0, \"bottom\": 0}"},
        {"matches", "{ id: 'a', selector: '.big' }", "true"},
        {"matches", "{ id: 'c', selector: '.big' }", "false"},
        {"matches", "{ id: 'zz', selector: 'rect' }", "false"},
        {"closest", "{ id: 'a', selector: 'g' }", "\"g1\""},
        {"closest", "{ id: 'a', selector: '.b' }", "\"a\""},
        {"closest", "{ id: 'a', selector: 'circle' }", "null"},
        {"closest", "{ id: 'zz', selector: 'g' }", "null"},
        {"contains", "{ parentId: 'g1', childId: 'a' }", "true"},
        {"contains", "{ parentId: 'a', childId: 'a' }", "true"},
        {"contains", "{ parentId: 'a', childId: 'g1' }", "false"},
        {"contains", "{ parentId: 'g1', childId: 'zz' }", "false"},
        {"getBBox", "{ id: 'a' }", "{\"x\": 0, \"y\": 0, \"width\": 10, \"height\": 20}"},
        {"getBBox", "{ id: 'e' }", "{\"x\": -10, \"y\": -10, \"width\": 20, \"height\": 20}"},
        {"getBBox", "{ id: 'el' }", "{\"x\": 3, \"y\": 3, \"width\": 4, \"height\": 6}"},
        {"getBBox", "{ id: 'back' }", "{\"x\": 0, \"y\": 0, \"width\": 30, \"height\": 40}"},
        {"getBBox", "{ id: 'pg' }", "{\"x\": 0, \"y\": 0, \"width\": 10, \"height\": 10}"},
        {"getBBox", "{ id: 'two' }", "{\"x\": 0, \"y\": 0, \"width\": 20, \"height\": 30}"},
        {"getBBox", "{ id: 'bad' }", "{\"x\": 0, \"y\": 0, \"width\": 0, \"height\": 0}"},
        {"getBBox", "{ id: 'g1' }", "{\"x\": 0, \"y\": 0, \"width\": 0, \"height\": 0}"},
        {"getBBox", "{ id: 'u' }", "{\"x\": 0, \"y\": 0, \"width\": 10, \"height\": 20}"},
        {"getBBox", "{ id: 'inner' }", "{\"x\": 1, \"y\": 2, \"width\": 30, \"height\": 40}"},
        {"getBBox", "{ id: 'zz' }", "{\"x\": 0, \"y\": 0, \"width\": 0, \"height\": 0}"},
        {"getTotalLength", "{ id: 'ln' }", "50"},
        {"getTotalLength", "{ id: 'a' }", "60"},
        {"getTotalLength", "{ id: 'two' }", "20"},
        {"getTotalLength", "{ id: 'bad' }", "0"},
        {"getTotalLength", "{ id: 'g1' }", "0"},
        {"getTotalLength", "{ id: 'zz' }", "0"},
        {"getPointAtLength", "{ id: 'ln', distance: 25 }", "{\"x\": 15, \"y\": 20}"},
        {"getPointAtLength", "{ id: 'ln', distance: -5 }", "{\"x\": 0, \"y\": 0}"},
        {"getPointAtLength", "{ id: 'two', distance: 15 }", "{\"x\": 20, \"y\": 25}"},
        {"getPointAtLength", "{ id: 'two', distance: 99 }", "{\"x\": 20, \"y\": 30}"},
        {"getPointAtLength", "{ id: 'bad', distance: 5 }", "{\"x\": 0, \"y\": 0}"},
        {"getPointAtLength", "{ id: 'zz', distance: 5 }", "{\"x\": 0, \"y\": 0}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.payload);
        DomChannelsFixture fixture;
        EXPECT_EQ(domText(fixture.call(QString::fromLatin1(c.channel), QString::fromLatin1(c.payload))),
                  domJson(c.expected));
    }
}

// Checks curved outlines with a tolerance, because their lengths are not exact numbers. The circle
// has radius 10, so its length is 2π · 10, about 62.83. Each of the three arcs of bent spans a 10
// by 10 corner and is about 16.23 long, against 14.14 for a straight line, so the tolerance of
// 0.05 tells the two apart.
TEST(ScriptDomChannels, ACircleMeasuresItsCircumferenceAndCurvesKeepBending)
{
    DomChannelsFixture fixture;
    EXPECT_NEAR(fixture.call(QStringLiteral("getTotalLength"), QStringLiteral("{ id: 'e' }")).toDouble(), 62.83, 0.01);
    // Its outline starts at the rightmost point and runs towards increasing y.
    const QJsonObject quarter =
        fixture.call(QStringLiteral("getPointAtLength"), QStringLiteral("{ id: 'e', distance: 15.70796 }")).toObject();
    // The distance 15.70796 is 10 · π / 2, a quarter of the circle, which leads from (10, 0) to
    // (0, 10).
    EXPECT_NEAR(quarter.value(QStringLiteral("x")).toDouble(), 0, 0.01);
    EXPECT_NEAR(quarter.value(QStringLiteral("y")).toDouble(), 10, 0.01);
    // Both smooth quadratics reflect the control point before them, so each bends as the first
    // does; a straight one would be shorter. The polygon's odd last number is dropped.
    EXPECT_NEAR(fixture.call(QStringLiteral("getTotalLength"), QStringLiteral("{ id: 'bent' }")).toDouble(),
                3 * 16.2323, 0.05);
    // The three points left after the odd number give two sides of 10, and the closing side back
    // to the start adds √200, about 14.14.
    EXPECT_NEAR(fixture.call(QStringLiteral("getTotalLength"), QStringLiteral("{ id: 'pg' }")).toDouble(),
                20 + std::sqrt(200.0), 1e-9);
}

// Checks both what leaves the tree and how often the channel itself asks for a repaint. A known
// parent gives one repaint even when the child is not its own; an unknown parent gives none.
TEST(ScriptDomChannels, RemovalTakesEveryChildWithTheIdOutAndAlwaysRepaints)
{
    struct Case
    {
        const char *channel;
        const char *payload;
        // Null stands for a row in which nothing may leave the tree.
        const char *removedId;
        // Counts the channel's own repaints; the one caused by storing the answer is added in the
        // check.
        int repaints;
    };
    // The replaceChild payload names just the old child, so the expected effect is the same as a
    // removal.
    const Case cases[] = {
        {"removeChild", "{ parentId: 'g1', childId: 'c' }", "c", 1},
        {"replaceChild", "{ parentId: 'g1', oldId: 'a' }", "a", 1},
        // A child that is not the parent's own: nothing changes, the picture still repaints.
        {"removeChild", "{ parentId: 'g1', childId: 'r' }", nullptr, 1},
        {"removeChild", "{ parentId: 'zz', childId: 'a' }", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.payload);
        DomChannelsFixture fixture;
        // The node is fetched before the call and held here, so it outlives its removal from the
        // document and its parent can still be looked at afterwards.
        const std::shared_ptr<SvgNode> keptElsewhere =
            c.removedId ? fixture.document->getElementById(QString::fromLatin1(c.removedId)) : nullptr;
        const int before = fixture.repaints;
        EXPECT_EQ(domText(fixture.call(QString::fromLatin1(c.channel), QString::fromLatin1(c.payload))), domJson("null"));
        EXPECT_EQ(fixture.repaints - before, c.repaints + 1); // and the probe's own
        // The group starts with four children, the rect without an id among them, so one removal
        // leaves three.
        EXPECT_EQ(fixture.document->getElementById(QStringLiteral("g1"))->children().size(), c.removedId ? 3 : 4);
        // The element r belongs to the root, not to g1, so naming it as a child of g1 must leave
        // it in place. It also carries the answer of the call.
        EXPECT_TRUE(fixture.document->getElementById(QStringLiteral("r")));
        if (keptElsewhere) {
            EXPECT_FALSE(fixture.document->getElementById(QString::fromLatin1(c.removedId)));
            // A removed node must also have its link to the old parent cleared, not merely be
            // missing from the id lookup.
            EXPECT_EQ(keptElsewhere->parent(), nullptr);
        }
    }
}

// Pins down a selector language much smaller than that of CSS, including the forms that match
// nothing. Whoever extends the matcher will have to change rows here.
TEST(ScriptDomChannels, SelectorsFollowTheBridgesOwnSmallRules)
{
    struct Case
    {
        const char *selector;
        const char *ids;
    };
    // A comma list is answered part by part, not in document order: circle, .b gives e before a
    // and c. An element matched by two parts is listed once, as a and c are for rect, .b.
    // Combinators, the star, a tag followed by an attribute test, and an id followed by a class
    // give an empty list, while a tag followed by an id or a class works. An attribute that is not
    // there equals the empty string, so [fill=""] lists the elements without a fill, apart from
    // the rect that has no id to report.
    const Case cases[] = {
        {"rect, .b", "[\"a\", \"c\", \"r\"]"},
        {"circle, .b", "[\"e\", \"a\", \"c\"]"},
        {"g rect", "[]"},
        {"g > rect", "[]"},
        {"*", "[]"},
        {"rect[fill]", "[]"},
        {"[fill=red]", "[\"a\"]"},
        {"[fill='red']", "[\"a\"]"},
        {"[fill]", "[\"a\", \"c\"]"},
        {"[fill=\"\"]", "[\"root\", \"g1\", \"e\", \"r\", \"ln\", \"back\", \"two\", \"bent\", \"bad\", \"pg\", \"el\", \"u\", \"inner\"]"},
        {"[class^=b]", "[\"a\", \"c\"]"},
        {"[class$=big]", "[\"a\"]"},
        {"[class*=ig]", "[\"a\"]"},
        {"[class~=big]", "[\"a\"]"},
        {"#a.b", "[]"},
        {"rect#a", "[\"a\"]"},
        {"circle#a", "[]"},
        {".d", "[\"c\"]"},
        {"rect.big", "[\"a\"]"},
        {"  #e  ", "[\"e\"]"},
        {"", "[]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        DomChannelsFixture fixture;
        // Selectors contain quotes of both kinds, so JSON does the escaping: the text is printed
        // as a one-element array and the outer brackets are cut off. For .d this gives [".d"] and
        // then ".d", which is also a valid script string.
        const QString payload = QStringLiteral("{ id: null, selector: %1 }")
                                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(c.selector)})
                                                               .toJson(QJsonDocument::Compact))
                                             .mid(1)
                                             .chopped(1));
        EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), payload)), domJson(c.ids));
    }
}

// The start node itself counts as part of the searched subtree for an id selector, but an element
// outside it, such as r, is not found even though the document has it.
TEST(ScriptDomChannels, AnIdSelectorFromAStartNodeFindsTheNodeItself)
{
    DomChannelsFixture fixture;
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: 'g1', selector: '#g1' }"))),
              domJson("[\"g1\"]"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: 'g1', selector: '#r' }"))),
              domJson("[]"));
}

// The writes build on one another in a single fixture, so the order of the steps matters: the
// class given to e in the second step is still there in the third.
TEST(ScriptDomChannels, WritesChangeTheDocumentAndAskForARepaint)
{
    DomChannelsFixture fixture;
    int before = fixture.repaints;
    // A style name in camel case is stored as the plain attribute stroke-width, and no attribute
    // remains under the script's spelling.
    fixture.call(QStringLiteral("setStyle"), QStringLiteral("{ id: 'a', name: 'strokeWidth', value: '3' }"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("a"), QStringLiteral("stroke-width")), u"3");
    EXPECT_FALSE(fixture.attribute(QStringLiteral("a"), QStringLiteral("strokeWidth")));
    EXPECT_EQ(fixture.repaints - before, 2); // the write and the probe's own

    // The class query must see the new value at once, so e now joins a and c.
    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'e', name: 'class', value: 'b' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: null, selector: '.b' }"))),
              domJson("[\"a\", \"c\", \"e\"]"));

    // Class names split at single blanks only: a tab joins two names into one.
    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'c', name: 'class', value: 'x\\ty' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: null, selector: '.y' }"))),
              domJson("[]"));

    // Writing the id attribute does not rename the element for lookups: q stays unknown and a is
    // still found.
    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'a', name: 'id', value: 'q' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("getElementById"), QStringLiteral("{ id: 'q' }"))), domJson("null"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("getElementById"), QStringLiteral("{ id: 'a' }"))), domJson("\"a\""));

    // The count is taken afresh, because the calls above have added their own repaints.
    before = fixture.repaints;
    fixture.call(QStringLiteral("setStyle"), QStringLiteral("{ id: 'zz', name: 'fill', value: 'red' }"));
    EXPECT_EQ(fixture.repaints - before, 1); // only the probe's own
}

// The css may arrive inside a style element, whose tag is accepted in capitals, or as bare rules.
// Text without rules and rules within a print media block must leave the elements untouched.
TEST(ScriptDomChannels, InjectedCssIsAppliedOnceAsAttributes)
{
    struct Case
    {
        const char *html;
        bool applies;
    };
    const Case cases[] = {
        {"<STYLE type='text/css'>.b { opacity: 0.5 }</STYLE>", true},
        {".b { opacity: 0.5 }", true},
        {"<p>no rules here</p>", false},
        {"@media print { .b { opacity: 0.5 } }", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        DomChannelsFixture fixture;
        const int before = fixture.repaints;
        const QString payload = QStringLiteral("{ html: %1 }")
                                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(c.html)})
                                                               .toJson(QJsonDocument::Compact))
                                             .mid(1)
                                             .chopped(1));
        fixture.call(QStringLiteral("injectCSS"), payload);
        // Both a and c have the class b, so the rule must reach the two of them or neither.
        EXPECT_EQ(fixture.attribute(QStringLiteral("a"), QStringLiteral("opacity")).has_value(), c.applies);
        EXPECT_EQ(fixture.attribute(QStringLiteral("c"), QStringLiteral("opacity")).has_value(), c.applies);
        // One injection asks for one repaint although it changes two elements; the other repaint
        // belongs to the call's own write. Without a matching rule just that one remains.
        EXPECT_EQ(fixture.repaints - before, c.applies ? 2 : 1);
    }
}

TEST(ScriptDomChannels, SmallReadersFollowTheirTables)
{
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("strokeWidth")), u"stroke-width");
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("fill")), u"fill");
    // A capital at the very start gets a hyphen too, so Fill does not turn into fill.
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("Fill")), u"-fill");
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("stop-color")), SvgAttributeType::color);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("flood-opacity")), SvgAttributeType::number);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("transform")), SvgAttributeType::transform);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("d")), SvgAttributeType::path);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("stroke-dasharray")), SvgAttributeType::list);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("font-size")), SvgAttributeType::length);
    // The points of a polygon are treated as plain text, unlike the data of a path.
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("points")), SvgAttributeType::string);
    struct Case
    {
        std::optional<QString> text;
        std::optional<double> number;
    };
    // The number at the start counts and a unit after it is dropped without conversion, so 50% is
    // 50 and not 0.5. An exponent is read, as 1e3 gives 1000, but the e of em must not be mistaken
    // for one: -.5em is -0.5. Text without a number gives no value rather than zero.
    const Case cases[] = {
        {QStringLiteral("1e3"), 1000},   {QStringLiteral("50%"), 50},
        {QStringLiteral(" 12.5px "), 12.5}, {QStringLiteral("-.5em"), -0.5},
        {QStringLiteral("px"), std::nullopt}, {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(SvgJsDomChannels::parseAttrDouble(c.text), c.number);
    }
}
