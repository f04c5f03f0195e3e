#include "pictavia/src/animation/script/mk_svg_js_bridge.h"
#include "pictavia/src/animation/script/mk_svg_js_dom_channels.h"

#include "pictavia/animation/script/mk_svg_js_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kDomChannelsFixture = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' id='root' width='0' height='100' viewBox='0 0 200 100'>"
    "<g id='g1' class='grp'>"
    "<rect id='a' class='b big' width='10' height='20' fill='red'/>"
    "<rect id='c' class='b  d' fill='blue' style='stroke: green'/>"
    "<circle id='e' class='x\ty' r='10'/>"
    "<rect class='noid' width='1'/>"
    "</g>"
    "<rect id='r' width='5' height='5'/>"
    "</svg>");

// A bridge over the fixture; a channel's raw answer is read back through an attribute.
struct DomChannelsFixture
{
    std::shared_ptr<SvgDocument> document = svgJsDocument(kDomChannelsFixture);
    int repaints = 0;
    SvgJsBridge bridge{{}, document, [this] { ++repaints; }};

    QJsonValue call(const QString &channel, const QString &payload)
    {
        bridge.eval(QStringLiteral("document.getElementById('r').setAttribute('out',"
                                   "  sendMessage(%1, %2));")
                        .arg(QStringLiteral("'") + channel + QStringLiteral("'"),
                             QStringLiteral("JSON.stringify(") + payload + QStringLiteral(")")),
                    QStringLiteral("script"));
        const std::optional<QString> out =
            svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("out"));
        if (!out) {
            return QJsonValue(QJsonValue::Undefined);
        }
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
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

std::string domJson(const char *text)
{
    return domText(QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first());
}

} // namespace

TEST(ScriptDomChannels, ReadingChannelsAnswerForFoundAndMissingIds)
{
    struct Case
    {
        const char *channel;
        const char *payload;
        const char *expected;
    };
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.payload);
        DomChannelsFixture fixture;
        EXPECT_EQ(domText(fixture.call(QString::fromLatin1(c.channel), QString::fromLatin1(c.payload))),
                  domJson(c.expected));
    }
}

TEST(ScriptDomChannels, SelectorsFollowTheBridgesOwnSmallRules)
{
    struct Case
    {
        const char *selector;
        const char *ids;
    };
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
        {"[fill=\"\"]", "[\"root\", \"g1\", \"e\", \"r\"]"},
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
        const QString payload = QStringLiteral("{ id: null, selector: %1 }")
                                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(c.selector)})
                                                               .toJson(QJsonDocument::Compact))
                                             .mid(1)
                                             .chopped(1));
        EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), payload)), domJson(c.ids));
    }
}

TEST(ScriptDomChannels, AnIdSelectorFromAStartNodeFindsTheNodeItself)
{
    DomChannelsFixture fixture;
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: 'g1', selector: '#g1' }"))),
              domJson("[\"g1\"]"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: 'g1', selector: '#r' }"))),
              domJson("[]"));
}

TEST(ScriptDomChannels, WritesChangeTheDocumentAndAskForARepaint)
{
    DomChannelsFixture fixture;
    int before = fixture.repaints;
    fixture.call(QStringLiteral("setStyle"), QStringLiteral("{ id: 'a', name: 'strokeWidth', value: '3' }"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("a"), QStringLiteral("stroke-width")), u"3");
    EXPECT_FALSE(fixture.attribute(QStringLiteral("a"), QStringLiteral("strokeWidth")));
    EXPECT_EQ(fixture.repaints - before, 2); // the write and the probe's own

    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'e', name: 'class', value: 'b' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: null, selector: '.b' }"))),
              domJson("[\"a\", \"c\", \"e\"]"));

    // Class names split at single blanks only: a tab joins two names into one.
    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'c', name: 'class', value: 'x\\ty' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("querySelectorAll"), QStringLiteral("{ id: null, selector: '.y' }"))),
              domJson("[]"));

    fixture.call(QStringLiteral("setAttribute"), QStringLiteral("{ id: 'a', name: 'id', value: 'q' }"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("getElementById"), QStringLiteral("{ id: 'q' }"))), domJson("null"));
    EXPECT_EQ(domText(fixture.call(QStringLiteral("getElementById"), QStringLiteral("{ id: 'a' }"))), domJson("\"a\""));

    before = fixture.repaints;
    fixture.call(QStringLiteral("setStyle"), QStringLiteral("{ id: 'zz', name: 'fill', value: 'red' }"));
    EXPECT_EQ(fixture.repaints - before, 1); // only the probe's own
}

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
        EXPECT_EQ(fixture.attribute(QStringLiteral("a"), QStringLiteral("opacity")).has_value(), c.applies);
        EXPECT_EQ(fixture.attribute(QStringLiteral("c"), QStringLiteral("opacity")).has_value(), c.applies);
        EXPECT_EQ(fixture.repaints - before, c.applies ? 2 : 1);
    }
}

TEST(ScriptDomChannels, SmallReadersFollowTheirTables)
{
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("strokeWidth")), u"stroke-width");
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("fill")), u"fill");
    EXPECT_EQ(SvgJsDomChannels::camelToKebab(QStringLiteral("Fill")), u"-fill");
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("stop-color")), SvgAttributeType::color);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("flood-opacity")), SvgAttributeType::number);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("transform")), SvgAttributeType::transform);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("d")), SvgAttributeType::path);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("stroke-dasharray")), SvgAttributeType::list);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("font-size")), SvgAttributeType::length);
    EXPECT_EQ(SvgJsDomChannels::inferType(QStringLiteral("points")), SvgAttributeType::string);
    struct Case
    {
        std::optional<QString> text;
        std::optional<double> number;
    };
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
