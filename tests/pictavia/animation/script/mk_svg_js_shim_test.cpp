/*
 * Checks the browser-like objects that a bridge offers to SVG scripts, by running small scripts
 * and reading back what they noted. A script calls set(), which leaves a value as an attribute of
 * element 'r', and the C++ side compares its text, so a null arrives as "null". Frames and timers
 * move when a test pumps or advances them, while promise results are awaited through the event
 * loop. Where the traffic to the host matters, sent() lists the recorded channel calls. Several
 * tests pin answers that differ from a browser's, so a change towards browser behaviour shows up
 * here as a failure.
 */
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "pictavia/animation/script/mk_svg_js_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Many expected values count on this shape: the root has an id and two element children, 'g1'
// holds only 'c', and the transform on 'r' has two items.
const QString kShimFixture = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' id='root' width='40' height='20'>"
    "<g id='g1'><rect id='c' width='4' height='4'/></g>"
    "<rect id='r' width='5' height='5' transform='translate(10 5) rotate(90)'/>"
    "</svg>");

// A bridge on manual timers and frames; scripts note what they see on 'r' with set(), and
// every channel call is recorded in `sent` as "name json".
struct SvgJsShimFixture
{
    // The bridge is the last member and so the first destroyed, while the timers, frames, document
    // and registrations it was given still exist.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkManualFrameScheduler frames;
    std::shared_ptr<SvgDocument> document;
    QStringList registrations;
    std::unique_ptr<SvgJsBridge> bridge;

    explicit SvgJsShimFixture(const QString &svg = kShimFixture) : document(svgJsDocument(svg))
    {
        SvgJsBridge::Services services;
        services.timers = &timers;
        services.frames = &frames;
        // The callback keeps the id and the event type and drops the listener, so registrations
        // shows what was hooked to an element, in the form "c click", but nothing can be fired
        // through it.
        bridge = std::make_unique<SvgJsBridge>(
            [this](const QString &id, const QString &type, std::function<void()>) {
                registrations.append(id + u' ' + type);
            },
            document, [] {}, ExternalScriptPolicy{}, services);
        // The wrapper has to be in place before a test's own code, or early calls would go
        // unrecorded. It still forwards to the host and returns its answer, so the shim behaves as
        // it would without recording. This works because the shim looks up sendMessage by its
        // global name when it sends.
        bridge->eval(QStringLiteral("var sent = []; var hostSend = sendMessage;"
                                    "sendMessage = function (n, j) { sent.push(n + ' ' + j); return hostSend(n, j); };"),
                     QStringLiteral("script"));
    }

    // Calls share one global scope: a variable declared in one run can be used in the next, as the
    // animation test does with T and half.
    void run(const QString &code) { bridge->eval(svgJsWithSetter(code), QStringLiteral("script")); }
    std::optional<QString> attribute(const QString &name, const QString &id = QStringLiteral("r")) const
    {
        return svgJsAttribute(*document, id, name);
    }
    // The recorded channel calls whose text begins with the prefix.
    QStringList sent(const QString &prefix)
    {
        run(QStringLiteral("set('sent', JSON.stringify(sent));"));
        QStringList matching;
        // A missing attribute gives empty text, which parses to a null document and an empty
        // array, so the result is an empty list rather than a failure.
        const QJsonArray all = QJsonDocument::fromJson(attribute(QStringLiteral("sent")).value_or(QString()).toUtf8()).array();
        for (const QJsonValue &entry : all) {
            // End the prefix with a blank to match one exact channel name; without it, longer
            // names with the same beginning match too.
            if (entry.toString().startsWith(prefix)) {
                matching.append(entry.toString());
            }
        }
        return matching;
    }
};

} // namespace

TEST(SvgJsShim, OneIdGivesOneObjectThatKeepsItsScriptSetProperties)
{
    SvgJsShimFixture fixture;
    // Were a new object made per lookup, a === b would be false and mark would be lost. An unknown
    // id gives null, not an empty object.
    fixture.run(QStringLiteral("var a = document.getElementById('c'); a.mark = 7;"
                               "var b = document.getElementById('c');"
                               "set('same', a === b); set('mark', b.mark);"
                               "set('missing', document.getElementById('nothing'));"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("same")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("mark")), u"7");
    EXPECT_EQ(fixture.attribute(QStringLiteral("missing")), u"null");
}

TEST(SvgJsShim, TheDocumentElementIsNullWhenTheRootHasNoId)
{
    SvgJsShimFixture withId;
    withId.run(QStringLiteral("set('root', document.documentElement.id);"
                              "set('same', document.body === document.documentElement);"));
    EXPECT_EQ(withId.attribute(QStringLiteral("root")), u"root");
    EXPECT_EQ(withId.attribute(QStringLiteral("same")), u"true");

    // Without an id on the root, both documentElement and ownerSVGElement are null, so a script
    // that reads their members unchecked throws on such a picture.
    SvgJsShimFixture withoutId(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect id='r'/></svg>"));
    withoutId.run(QStringLiteral("set('root', document.documentElement);"
                                 "set('owner', document.getElementById('r').ownerSVGElement);"));
    EXPECT_EQ(withoutId.attribute(QStringLiteral("root")), u"null");
    EXPECT_EQ(withoutId.attribute(QStringLiteral("owner")), u"null");
}

TEST(SvgJsShim, DocumentListenersWaitForTheLoadAndWindowResizeRegistersNothing)
{
    SvgJsShimFixture fixture;
    fixture.run(QStringLiteral("var clicks = 0, resizes = 0;"
                               "document.addEventListener('click', function () { set('clicks', ++clicks); });"
                               "window.addEventListener('resize', function () { set('resizes', ++resizes); });"));
    EXPECT_FALSE(fixture.attribute(QStringLiteral("clicks")));
    EXPECT_TRUE(fixture.registrations.isEmpty());
    // No click is dispatched here. A listener added to the document is run once by the load step,
    // which is why clicks becomes 1, while the one for resize is not called.
    fixture.bridge->onInlinesDone();
    fixture.bridge->fireLoadEvents();
    EXPECT_EQ(fixture.attribute(QStringLiteral("clicks")), u"1");
    EXPECT_FALSE(fixture.attribute(QStringLiteral("resizes")));
    EXPECT_EQ(fixture.sent(QStringLiteral("addWindowLoadListener")).size(), 1);
}

TEST(SvgJsShim, ClearTimeoutWithAnIntervalsIdLeavesTheIntervalRunning)
{
    SvgJsShimFixture fixture;
    // Intervals and timeouts take numbers from one counter, so the interval gets 1 and the timeout
    // 2. Passing the interval's id to clearTimeout must not stop it: 100 ms at 20 ms apart gives 5
    // ticks. A timeout without a delay is sent with ms 0.
    fixture.run(QStringLiteral("var ticks = 0;"
                               "var id = setInterval(function () { set('ticks', ++ticks); }, 20);"
                               "clearTimeout(id); setTimeout(function () {});"));
    fixture.timers.advance(100ms);
    EXPECT_EQ(fixture.attribute(QStringLiteral("ticks")), u"5");
    EXPECT_EQ(fixture.sent(QStringLiteral("setTimeout ")),
              QStringList{QStringLiteral("setTimeout {\"key\":\"timer_2\",\"ms\":0}")});
    EXPECT_EQ(fixture.sent(QStringLiteral("setInterval ")),
              QStringList{QStringLiteral("setInterval {\"key\":\"interval_1\",\"ms\":20}")});
}

TEST(SvgJsShim, StylePropertiesGoToTheHostAsWrittenAndBecomeKebabCaseAttributes)
{
    SvgJsShimFixture fixture;
    // cssText is split at semicolons into name and value pairs with blanks trimmed. ':nothing' has
    // no name and is dropped, so two of the three parts are sent. Assigning cssText leaves the
    // earlier strokeWidth as it was, and reading it back gives empty text.
    fixture.run(QStringLiteral("var c = document.getElementById('c');"
                               "c.style.strokeWidth = 3;"
                               "c.style.cssText = 'fill: red;:nothing; opacity:0.5';"
                               "set('read', c.style.strokeWidth); set('css', c.style.cssText);"));
    EXPECT_EQ(fixture.sent(QStringLiteral("setStyle")),
              (QStringList{QStringLiteral("setStyle {\"id\":\"c\",\"name\":\"strokeWidth\",\"value\":\"3\"}"),
                           QStringLiteral("setStyle {\"id\":\"c\",\"name\":\"fill\",\"value\":\"red\"}"),
                           QStringLiteral("setStyle {\"id\":\"c\",\"name\":\"opacity\",\"value\":\"0.5\"}")}));
    EXPECT_EQ(fixture.attribute(QStringLiteral("stroke-width"), QStringLiteral("c")), u"3");
    EXPECT_EQ(fixture.attribute(QStringLiteral("read")), u"3");
    EXPECT_EQ(fixture.attribute(QStringLiteral("css")), u"");
}

TEST(SvgJsShim, OnlyTheParentsRemoveChildTakesAnElementOut)
{
    SvgJsShimFixture fixture;
    // remove() on the element itself changes nothing: the id is still found afterwards.
    // removeChild() on the parent takes it out of the document and returns the very object passed
    // in.
    fixture.run(QStringLiteral("var c = document.getElementById('c'); c.remove();"
                               "set('afterRemove', document.getElementById('c') !== null);"
                               "var back = c.parentNode.removeChild(c);"
                               "set('afterRemoveChild', document.getElementById('c') !== null);"
                               "set('returned', back === c);"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("afterRemove")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("afterRemoveChild")), u"false");
    EXPECT_EQ(fixture.attribute(QStringLiteral("returned")), u"true");
    // Checked in the C++ document too, so a shim that merely forgot the id would fail.
    EXPECT_TRUE(fixture.document->getElementById(QStringLiteral("g1"))->children().isEmpty());
}

TEST(SvgJsShim, AScriptInsertedBesideTheSubstituteIsRequestedOnce)
{
    SvgJsShimFixture fixture;
    // The SVG text has no script element, yet the lookup returns a substitute with a parent, so
    // the common loader idiom of inserting before the first script works. Inserting s requests its
    // src; appending the same s again does not repeat it. late is appended before it has a src,
    // and setting one afterwards sends nothing.
    fixture.run(QStringLiteral("var first = document.getElementsByTagName('script')[0];"
                               "set('tag', first.tagName); set('src', first.getAttribute('src'));"
                               "var s = document.createElementNS('http://www.w3.org/2000/svg', 'script');"
                               "s.setAttribute('src', 'https://example.invalid/lib.js');"
                               "first.parentNode.insertBefore(s, first);"
                               "first.parentNode.appendChild(s);"
                               "var late = document.createElement('script');"
                               "document.documentElement.appendChild(late);"
                               "late.setAttribute('src', 'https://example.invalid/late.js');"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("tag")), u"script");
    EXPECT_EQ(fixture.attribute(QStringLiteral("src")), u"null");
    // Loading is off by default: the request is made and refused, and nothing is fetched.
    EXPECT_EQ(fixture.sent(QStringLiteral("loadExternalScript")),
              QStringList{QStringLiteral("loadExternalScript {\"src\":\"https://example.invalid/lib.js\"}")});
}

TEST(SvgJsShim, RemovingAnAttributeWritesTheEmptyText)
{
    SvgJsShimFixture fixture;
    // JSON.stringify tells the empty text apart from null. After removal 'width' is still present
    // with an empty value, so hasAttribute() stays true; it is false for a name that was never
    // set.
    fixture.run(QStringLiteral("var c = document.getElementById('c'); c.removeAttribute('width');"
                               "set('has', c.hasAttribute('width')); set('value', JSON.stringify(c.getAttribute('width')));"
                               "set('none', c.hasAttribute('nothing'));"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("has")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("value")), u"\"\"");
    EXPECT_EQ(fixture.attribute(QStringLiteral("none")), u"false");
}

TEST(SvgJsShim, ElementMembersReadThroughTheChannels)
{
    SvgJsShimFixture fixture;
    // The class list goes from "a b" to "b" as toggle removes a, then to "b z". With true as its
    // second argument toggle adds or keeps, so the last toggle of b returns true and changes
    // nothing, as the outer text confirms.
    fixture.run(QStringLiteral(
        "var c = document.getElementById('c');"
        "c.classList.add('a', 'b'); c.classList.toggle('a'); c.classList.toggle('z', true);"
        "set('classes', c.getAttribute('class'));"
        "set('toggled', c.classList.toggle('b', true));"
        "c.dataset.fooBar = 'x'; set('data', c.getAttribute('data-fooBar'));"
        "set('tag', c.tagName + '/' + c.nodeName);"
        "set('parent', c.parentNode.id); set('count', document.getElementById('root').childElementCount);"
        "set('next', document.getElementById('g1').nextElementSibling.id);"
        "set('width', c.width.baseVal.value);"
        "set('box', JSON.stringify(c.getBBox()));"
        "set('closest', c.closest('g').id); set('contains', document.getElementById('g1').contains(c));"
        "set('outer', c.outerHTML);"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("classes")), u"b z");
    EXPECT_EQ(fixture.attribute(QStringLiteral("toggled")), u"true");
    // dataset keeps the property's spelling: fooBar becomes data-fooBar, not data-foo-bar.
    EXPECT_EQ(fixture.attribute(QStringLiteral("data")), u"x");
    EXPECT_EQ(fixture.attribute(QStringLiteral("tag")), u"rect/RECT");
    EXPECT_EQ(fixture.attribute(QStringLiteral("parent")), u"g1");
    EXPECT_EQ(fixture.attribute(QStringLiteral("count")), u"2");
    EXPECT_EQ(fixture.attribute(QStringLiteral("next")), u"r");
    EXPECT_EQ(fixture.attribute(QStringLiteral("width")), u"4");
    // Compared as text, so the order of the keys counts; they come sorted by name.
    EXPECT_EQ(fixture.attribute(QStringLiteral("box")), u"{\"height\":4,\"width\":4,\"x\":0,\"y\":0}");
    EXPECT_EQ(fixture.attribute(QStringLiteral("closest")), u"g1");
    EXPECT_EQ(fixture.attribute(QStringLiteral("contains")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("outer")),
              u"<rect width=\"4\" height=\"4\" class=\"b z\" data-fooBar=\"x\" id=\"c\"/>");
}

TEST(SvgJsShim, TheEnvironmentAnswersLikeAQuietBrowser)
{
    SvgJsShimFixture fixture;
    // These answers do not follow the 40 × 20 picture: the window is 800 by 600, and a media query
    // that this width would meet still does not match.
    fixture.run(QStringLiteral(
        "set('agent', window.navigator.userAgent); set('host', window.location.host);"
        "set('size', window.innerWidth + 'x' + window.innerHeight);"
        "set('same', window.setTimeout === setTimeout && window.document === document);"
        "set('global', globalThis === window ? 'window' : typeof globalThis.document);"
        "localStorage.setItem('k', 1); set('stored', localStorage.getItem('k') + '/' + sessionStorage.getItem('k'));"
        "set('media', matchMedia('(min-width: 1px)').matches);"
        "set('escape', CSS.escape('a.b#c'));"
        "set('node', Node.TEXT_NODE + ',' + SVGTransform.SVG_TRANSFORM_ROTATE + ',' + SVGLength.SVG_LENGTHTYPE_PC);"
        "var text = document.createTextNode('hi'); set('text', text.nodeType + text.textContent);"
        "set('sheets', document.styleSheets.length);"
        "console.assert(false, 'was', 'false');"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("agent")), u"Mnemark-SVG/1.0");
    EXPECT_EQ(fixture.attribute(QStringLiteral("host")), u"localhost");
    EXPECT_EQ(fixture.attribute(QStringLiteral("size")), u"800x600");
    EXPECT_EQ(fixture.attribute(QStringLiteral("same")), u"true");
    // globalThis and window are two different objects, yet document can be reached from both.
    EXPECT_EQ(fixture.attribute(QStringLiteral("global")), u"object");
    EXPECT_EQ(fixture.attribute(QStringLiteral("stored")), u"1/null");
    EXPECT_EQ(fixture.attribute(QStringLiteral("media")), u"false");
    EXPECT_EQ(fixture.attribute(QStringLiteral("escape")), u"a\\.b\\#c");
    EXPECT_EQ(fixture.attribute(QStringLiteral("node")), u"3,4,10");
    EXPECT_EQ(fixture.attribute(QStringLiteral("text")), u"3hi");
    EXPECT_EQ(fixture.attribute(QStringLiteral("sheets")), u"1");
    // The arguments after the condition are joined with blanks into a single text, and a failed
    // assertion goes out on the console.error channel.
    EXPECT_EQ(fixture.sent(QStringLiteral("console.error")),
              QStringList{QStringLiteral("console.error [\"Assertion failed: was false\"]")});
}

// The matrices, animations and browser services are made on their first use; each answers the
// same through the global and the window, and a script's own value for one of them stays.
TEST(SvgJsShim, TheRarelyUsedMembersAnswerAlikeWhicheverWayTheyAreFirstReached)
{
    struct Case
    {
        QString code;
        QString expected;
    };
    // Some cases mark where the two objects part: DOMPoint is not on window, and assigning
    // window.atob leaves the global atob a function. Overwriting Event must not disturb
    // MouseEvent. The URL case joins "?b" with the typeof text "function".
    const Case cases[] = {
        {QStringLiteral("set('v', typeof DOMMatrix + ',' + typeof window.DOMPoint);"), QStringLiteral("function,undefined")},
        {QStringLiteral("window.localStorage.setItem('k', 'v'); set('v', localStorage.getItem('k'));"), QStringLiteral("v")},
        {QStringLiteral("localStorage.setItem('k', 'w'); set('v', window.localStorage.getItem('k'));"), QStringLiteral("w")},
        {QStringLiteral("set('v', window.atob === atob && window.btoa === btoa && window.crypto === crypto);"), QStringLiteral("true")},
        {QStringLiteral("set('v', window.matchMedia === matchMedia && window.requestIdleCallback === requestIdleCallback);"), QStringLiteral("true")},
        {QStringLiteral("Event = 5; set('v', Event + ',' + typeof MouseEvent);"), QStringLiteral("5,function")},
        {QStringLiteral("window.atob = 7; set('v', window.atob + ',' + typeof atob);"), QStringLiteral("7,function")},
        {QStringLiteral("set('v', Object.keys(window).indexOf('localStorage') >= 0 && Object.keys(globalThis).indexOf('Blob') < 0);"), QStringLiteral("true")},
        {QStringLiteral("set('v', document.getElementById('r').transform.baseVal.numberOfItems);"), QStringLiteral("2")},
        {QStringLiteral("var m = document.documentElement.createSVGMatrix().translate(3, 4); set('v', m.e + ',' + m.f);"), QStringLiteral("3,4")},
        {QStringLiteral("set('v', new URL('https://h/a?b#c').search + typeof URL.createObjectURL);"), QStringLiteral("?bfunction")},
    };
    for (const Case &c : cases) {
        // Each case needs a new bridge, since a member made by an earlier case would no longer be
        // on its first use.
        SvgJsShimFixture fixture;
        fixture.run(c.code);
        EXPECT_EQ(fixture.attribute(QStringLiteral("v")), c.expected) << c.code.toStdString();
    }
}

TEST(SvgJsShim, AThrowingListenerIsReportedOnTheConsole)
{
    SvgJsMessageCapture capture;
    SvgJsShimFixture fixture;
    // Both callbacks fall in the same frame. The first one's error is caught and logged under its
    // key raf_1, and the second must still run.
    fixture.run(QStringLiteral("requestAnimationFrame(function () { throw new Error('boom'); });"
                               "requestAnimationFrame(function () { set('second', 'ran'); });"));
    fixture.frames.pumpFrame();
    EXPECT_EQ(fixture.attribute(QStringLiteral("second")), u"ran");
    EXPECT_EQ(capture.logCount(QStringLiteral("[error] listener error [raf_1]: Error: boom")), 1);
}

// --- Geometry objects and services ------------------------------------------------------------

TEST(SvgJsShimGeometry, AScriptOnlyPathMeasuresItsAbsoluteLinesAndCurves)
{
    struct Case
    {
        const char *d;
        double length;
        double distance;
        double x;
        double y;
    };
    // Lengths 30 and 40 give a line of 50, so distance 25 is its middle. In the third path 15 is
    // the first 10 plus 5 of the second line. Distances outside the path are clamped: 60 on a
    // length of 50 gives the end, -5 gives the start.
    const Case cases[] = {
        {"M 0 0 L 30 40", 50, 25, 15, 20},
        // Lower-case commands and H, V, A, S and T are not read, nor are their numbers.
        {"M 0 0 L 30 40 l 10 10 H 5 V 5 A 1 1 0 0 1 9 9 S 1 1 2 2 T 3 3", 50, 60, 30, 40},
        {"M 0 0 L 10 0 L 10 10", 20, 15, 10, 5},
        {"M0,0Q10,0 10,10", 16.23, -5, 0, 0},
        {"", 0, 10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.d);
        SvgJsShimFixture fixture;
        // The path is created but never inserted. For the empty text d is not set at all, which
        // must give length 0 and the point (0, 0). The one arg() for the text fills both places
        // marked %1.
        fixture.run(QStringLiteral("var p = document.createElementNS('http://www.w3.org/2000/svg', 'path');"
                                   "if (%1.length) p.setAttribute('d', %1);"
                                   "var at = p.getPointAtLength(%2);"
                                   "set('length', p.getTotalLength()); set('x', at.x); set('y', at.y);")
                        .arg(QStringLiteral("'") + QString::fromLatin1(c.d) + QStringLiteral("'"))
                        .arg(c.distance));
        // The length gets the wider tolerance because the curve's expected value, 16.23, is
        // rounded.
        EXPECT_NEAR(fixture.attribute(QStringLiteral("length")).value_or(QString()).toDouble(), c.length, 0.01);
        EXPECT_NEAR(fixture.attribute(QStringLiteral("x")).value_or(QString()).toDouble(), c.x, 1e-6);
        EXPECT_NEAR(fixture.attribute(QStringLiteral("y")).value_or(QString()).toDouble(), c.y, 1e-6);
    }
}

TEST(SvgJsShimGeometry, MatricesInvertAndTransformListsConsolidate)
{
    SvgJsShimFixture fixture;
    // The determinant of the first matrix is 1 × 4.00000000001 - 2 × 2, about 1e-11, which counts
    // as zero, and the inverse is then the identity. The second has a = 2 and e = 5, so its
    // inverse has a = 1 / 2 and e = -5 / 2. The item count is read before consolidate(), which
    // rewrites the transform attribute as one matrix.
    fixture.run(QStringLiteral(
        "var flat = new DOMMatrix([1, 2, 2, 4.00000000001, 0, 0]).inverse();"
        "set('flat', flat.isIdentity);"
        "var m = document.getElementById('r').createSVGMatrix().translate(5, 0).scale(2).inverse();"
        "set('inverse', [m.a, m.e].join(','));"
        "var p = new DOMMatrix('translate(10, 5)').transformPoint(new DOMPoint(1, 1));"
        "set('point', p.x + ',' + p.y);"
        "var list = document.getElementById('r').transform.baseVal;"
        "set('items', list.numberOfItems);"
        "var one = list.consolidate(); set('type', one.type);"
        "var ctm = document.getElementById('r').getCTM();"
        "set('ctm', [Math.round(ctm.b), Math.round(ctm.c), ctm.e, ctm.f].join(','));"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("flat")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("inverse")), u"0.5,-2.5");
    EXPECT_EQ(fixture.attribute(QStringLiteral("point")), u"11,6");
    EXPECT_EQ(fixture.attribute(QStringLiteral("items")), u"2");
    EXPECT_EQ(fixture.attribute(QStringLiteral("type")), u"1");
    // Translating by (10, 5) and turning by 90 degrees gives b = 1, c = -1, e = 10, f = 5. The
    // script rounds b and c, since a sine computed from radians need not come out exact.
    EXPECT_EQ(fixture.attribute(QStringLiteral("ctm")), u"1,-1,10,5");
    const QString written = fixture.attribute(QStringLiteral("transform")).value_or(QString());
    // The two ends and the count are checked, not the whole text, because the numbers between may
    // carry the same rounding noise.
    EXPECT_TRUE(written.startsWith(u"matrix(")) << written.toStdString();
    EXPECT_EQ(written.count(u"matrix("), 1) << written.toStdString();
    EXPECT_TRUE(written.endsWith(u",10,5)")) << written.toStdString();
}

TEST(SvgJsShimGeometry, Base64AndTheOtherServicesFollowTheirRules)
{
    SvgJsShimFixture fixture;
    // One character alone cannot form a byte, so 'a' fails on its length, while 'ab!c' has a valid
    // length and fails on its third character. Padding is optional: 'aGk=' and 'aGk' both decode
    // to hi.
    fixture.run(QStringLiteral(
        "var errors = [];"
        "['a', 'ab!c'].forEach(function (t) { try { atob(t); errors.push('none'); } catch (e) { errors.push(e.message); } });"
        "set('errors', errors.join('|'));"
        "set('decoded', atob('aGk=') + atob('aGk'));"
        "set('encoded', btoa('hi!'));"
        "set('uuid', /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto.randomUUID()));"
        "set('utf8', new TextDecoder().decode(new TextEncoder().encode('h\u00e9')));"
        "set('url', new URL('https://a.example/b?x=1#top').search);"
        "set('clone', structuredClone({ a: [1] }).a[0]);"
        "var c = new AbortController(); c.signal.addEventListener('abort', function () { set('aborted', c.signal.aborted); });"
        "c.abort('why');"
        "fetch('https://example.invalid/').then(function () { set('fetch', 'resolved'); },"
        "  function (e) { set('fetch', e.message); });"
        "queueMicrotask(function () { set('micro', 'ran'); });"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("errors")), u"Invalid base64|Invalid base64 char: !");
    EXPECT_EQ(fixture.attribute(QStringLiteral("decoded")), u"hihi");
    EXPECT_EQ(fixture.attribute(QStringLiteral("encoded")), u"aGkh");
    EXPECT_EQ(fixture.attribute(QStringLiteral("uuid")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("utf8")), QStringLiteral("h\u00e9"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("url")), u"?x=1");
    EXPECT_EQ(fixture.attribute(QStringLiteral("clone")), u"1");
    EXPECT_EQ(fixture.attribute(QStringLiteral("aborted")), u"true");
    // fetch() reports its refusal through a rejected promise, not a thrown error. Both outcomes
    // write the attribute, so the wait ends either way and the text then tells which came.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.attribute(QStringLiteral("fetch")).has_value(); }, 2000));
    EXPECT_EQ(fixture.attribute(QStringLiteral("fetch")), u"fetch not available in SVG bridge");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.attribute(QStringLiteral("micro")).has_value(); }, 2000));
}

TEST(SvgJsShimGeometry, RandomValuesComeFromTheSystemsGeneratorWithoutAPeriod)
{
    SvgJsShimFixture fixture;
    // The comparison covers 768 pairs. Among 1024 random bytes about 251 of the 256 values should
    // turn up, so the limits of 40 matches and 200 values leave wide room, and a failure by chance
    // is very unlikely.
    fixture.run(QStringLiteral(
        "var bytes = crypto.getRandomValues(new Uint8Array(1024));"
        // A generator's low byte that repeats every 256 bytes matches at every one of 768 places;
        // random bytes at about 3.
        "var same = 0; for (var i = 0; i + 256 < 1024; i += 1) if (bytes[i] === bytes[i + 256]) same += 1;"
        "set('same', same);"
        "var distinct = {}; for (var j = 0; j < 1024; j += 1) distinct[bytes[j]] = true;"
        "set('distinct', Object.keys(distinct).length);"
        // Wider elements get random bits in every byte; a plain array gets bytes.
        "var words = crypto.getRandomValues(new Uint32Array(64));"
        "set('wide', Array.prototype.some.call(words, function (w) { return w > 65535; }));"
        "var plain = crypto.getRandomValues([0, 0, 0, 0, 0, 0, 0, 0]);"
        "set('plain', plain.every(function (b) { return b >= 0 && b < 256 && b === Math.floor(b); }));"
        "set('uuids', crypto.randomUUID() !== crypto.randomUUID());"));
    // The default of 768 makes a missing attribute fail this check; in the next one empty text
    // converts to 0 and fails likewise.
    EXPECT_LT(fixture.attribute(QStringLiteral("same")).value_or(QStringLiteral("768")).toInt(), 40);
    EXPECT_GT(fixture.attribute(QStringLiteral("distinct")).value_or(QString()).toInt(), 200);
    EXPECT_EQ(fixture.attribute(QStringLiteral("wide")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("plain")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("uuids")), u"true");
}

TEST(SvgJsShimGeometry, ElementAnimationsStepOnFramesAndDropUnits)
{
    SvgJsShimFixture fixture;
    // The frames' time is the script's own clock, held still here.
    fixture.run(QStringLiteral(
        "var T = 0; performance.now = function () { return T; };"
        "var r = document.getElementById('r');"
        "var done = r.animate([{ opacity: 0 }, { opacity: 1 }], 0);"
        "done.onfinish = function (e) { set('doneEvent', e.type); };"
        "var half = r.animate([{ width: '10px', fill: 'red' }, { width: '20px', fill: 'blue' }], { duration: 1000 });"));
    // Nothing is written when animate() is called; the first values come with the next frame.
    EXPECT_FALSE(fixture.attribute(QStringLiteral("opacity")));
    fixture.frames.pumpFrame();
    // A duration of 0 ends on the first frame, and its last value stays although no fill mode was
    // given. The other animation starts at T = 0, with 10px written as 10.
    EXPECT_EQ(fixture.attribute(QStringLiteral("opacity")), u"1");
    EXPECT_EQ(fixture.attribute(QStringLiteral("doneEvent")), u"finish");
    EXPECT_EQ(fixture.attribute(QStringLiteral("width")), u"10");
    EXPECT_EQ(fixture.attribute(QStringLiteral("fill")), u"red");

    // Texts that are not numbers cannot be blended, so fill keeps the first value at progress
    // 0.499 and switches at 0.5. At that moment width is 10 + 0.5 × 10 = 15.
    fixture.run(QStringLiteral("T = 499;"));
    fixture.frames.pumpFrame();
    EXPECT_EQ(fixture.attribute(QStringLiteral("fill")), u"red");
    fixture.run(QStringLiteral("T = 500;"));
    fixture.frames.pumpFrame();
    EXPECT_EQ(fixture.attribute(QStringLiteral("width")), u"15");
    EXPECT_EQ(fixture.attribute(QStringLiteral("fill")), u"blue");
    // The state is settled by frames, not by the clock: with T already past the end it still reads
    // running until a frame is pumped. Progress then stops at 1, so width ends at 20.
    fixture.run(QStringLiteral("T = 2000; set('state', half.playState);"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("state")), u"running");
    fixture.frames.pumpFrame();
    fixture.run(QStringLiteral("set('state', half.playState);"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("state")), u"finished");
    EXPECT_EQ(fixture.attribute(QStringLiteral("width")), u"20");
    // A finished animation must stop asking for frames, or the scheduler would never run dry.
    EXPECT_FALSE(fixture.frames.hasPendingCallbacks());
}
