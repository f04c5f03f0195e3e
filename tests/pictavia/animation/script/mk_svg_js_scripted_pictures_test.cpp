/*
 * Runs whole SVG pictures with inline scripts and checks what reaches the live document and the
 * painted image. Building a fixture mounts the picture, and its script has run by the time the
 * constructor returns. A test then drives it by pumping frames or by calling the registered click
 * handlers itself, and reads attributes, pixels or hit tests after each step. The clock, timers
 * and frame scheduler are manual ones owned by the fixture, so a frame callback waits until the
 * test pumps.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "pictavia/animation/script/mk_svg_js_test_support.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A 40 × 20 picture with its script, mounted on manual timers and frames.
struct ScriptedPictureFixture
{
    // Declaration order matters: the timers refer to the clock, and the state is handed raw
    // pointers to the timers and frames. Members are destroyed in reverse, so the state goes
    // first.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkManualFrameScheduler frames;
    std::unique_ptr<AnimatedSvgPictureState> state;

    ScriptedPictureFixture(const QString &shapes, const QString &script)
    {
        AnimatedSvgPicture picture;
        // CDATA lets a script contain a bare less-than sign, as in `++frames < 10`.
        picture.source = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>")
                         + shapes + QStringLiteral("<script><![CDATA[") + script
                         + QStringLiteral("]]></script></svg>");
        state = std::make_unique<AnimatedSvgPictureState>(picture);
        SvgJsBridge::Services services;
        services.timers = &timers;
        services.frames = &frames;
        // The services must be set before mount(), since these scripts request frames as soon as
        // they run.
        state->setScriptEnvironment(ExternalScriptPolicy{}, services);
        state->mount();
    }
    // This body runs before any member is destroyed, so unmounting still finds the scheduler and
    // timers alive.
    ~ScriptedPictureFixture() { state->unmount(); }

    std::optional<QString> attribute(const QString &id, const QString &name) const
    {
        return state->document() ? svgJsAttribute(*state->document(), id, name) : std::nullopt;
    }
    void pumpFrames(int count)
    {
        // A callback that asks for another frame while running gets it at the next turn, so a loop
        // advances one step per count.
        for (int i = 0; i < count; ++i) {
            frames.pumpFrame();
        }
    }
    QImage paint() const
    {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; clearing it makes alpha show what was painted. The
        // target has the picture's own size, so pixel (x, y) is the point (x, y) in the SVG.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        state->paint(painter, QRectF(0, 0, 40, 20));
        return image;
    }
};

bool scriptedPicturePainted(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 200;
}

} // namespace

TEST(ScriptedPictures, AnAnimationFrameLoopMovesACircle)
{
    ScriptedPictureFixture fixture(
        QStringLiteral("<circle id='dot' cx='0' cy='10' r='3' fill='#0000ff'/>"),
        QStringLiteral("var dot = document.getElementById('dot'); var frames = 0;"
                       "function step() {"
                       "  dot.setAttribute('cx', Number(dot.getAttribute('cx')) + 2);"
                       "  if (++frames < 10) requestAnimationFrame(step);"
                       "}"
                       "requestAnimationFrame(step);"));
    EXPECT_FALSE(scriptedPicturePainted(fixture.paint(), 20, 10));
    fixture.pumpFrames(5);
    EXPECT_EQ(fixture.attribute(QStringLiteral("dot"), QStringLiteral("cx")), u"10");
    // The step that brings frames to 10 requests nothing more, so of these ten frames only five
    // move the circle: 10 + 5 × 2 = 20.
    fixture.pumpFrames(10);
    EXPECT_EQ(fixture.attribute(QStringLiteral("dot"), QStringLiteral("cx")), u"20");
    const QImage image = fixture.paint();
    EXPECT_EQ(image.pixelColor(20, 10), QColor(0, 0, 255));
    EXPECT_FALSE(scriptedPicturePainted(image, 2, 10));
}

TEST(ScriptedPictures, AClickListenerTogglesAClassWhoseRuleCameThroughInsertRule)
{
    ScriptedPictureFixture fixture(
        QStringLiteral("<rect id='box' width='40' height='20' fill='#0000ff'/>"),
        QStringLiteral("var box = document.getElementById('box');"
                       "box.addEventListener('click', function () {"
                       "  var on = box.classList.toggle('on');"
                       "  document.styleSheets[0].insertRule(on ? '.on { fill: #ff0000 }' : '#box { fill: #0000ff }', 0);"
                       "});"));
    EXPECT_EQ(fixture.paint().pixelColor(5, 5), QColor(0, 0, 255));
    const QList<SvgEventHandlerRegistry::Handler> handlers =
        fixture.state->eventHandlerRegistry().handlers(QStringLiteral("box"), QStringLiteral("click"));
    // first() needs a non-empty list, so a missing listener has to stop the test here.
    ASSERT_EQ(handlers.size(), 1);

    // The handler is called directly, with no hit test before it. The toggle adds the class, and
    // the inserted .on rule wins over the fill attribute, as CSS ranks rules above presentation
    // attributes.
    handlers.first()(EventDispatchContext{});
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("class")), u"on");
    EXPECT_EQ(fixture.paint().pixelColor(5, 5), QColor(255, 0, 0));

    handlers.first()(EventDispatchContext{});
    // An empty class text leaves the element without a class.
    EXPECT_FALSE(fixture.attribute(QStringLiteral("box"), QStringLiteral("class")));
    EXPECT_EQ(fixture.paint().pixelColor(5, 5), QColor(0, 0, 255));
}

TEST(ScriptedPictures, ALineIsDrawnInByItsDashOffset)
{
    ScriptedPictureFixture fixture(
        QStringLiteral("<line id='stroke' x1='0' y1='10' x2='40' y2='10' stroke='#00aa00' stroke-width='4'/>"),
        QStringLiteral("var line = document.getElementById('stroke');"
                       "var length = line.getTotalLength();"
                       "line.style.strokeDasharray = length; line.style.strokeDashoffset = length;"
                       "function draw() {"
                       "  var offset = Math.max(0, Number(line.style.strokeDashoffset) - length / 4);"
                       "  line.style.strokeDashoffset = offset;"
                       "  if (offset > 0) requestAnimationFrame(draw);"
                       "}"
                       "requestAnimationFrame(draw);"));
    // The dash is as long as the line and so is the offset, so the pattern starts in its 40-unit
    // gap and nothing shows.
    EXPECT_EQ(fixture.attribute(QStringLiteral("stroke"), QStringLiteral("stroke-dasharray")), u"40");
    QImage image = fixture.paint();
    EXPECT_FALSE(scriptedPicturePainted(image, 5, 10));
    EXPECT_FALSE(scriptedPicturePainted(image, 35, 10));

    // Each frame takes 40 / 4 = 10 off the offset. At 20 the dash covers x 0 to 20: pixel 5 is
    // painted, pixel 35 is not.
    fixture.pumpFrames(2);
    EXPECT_EQ(fixture.attribute(QStringLiteral("stroke"), QStringLiteral("stroke-dashoffset")), u"20");
    image = fixture.paint();
    EXPECT_TRUE(scriptedPicturePainted(image, 5, 10));
    EXPECT_FALSE(scriptedPicturePainted(image, 35, 10));

    // The offset reaches 0 on the fourth frame overall; the later pumps find no callback to run.
    fixture.pumpFrames(5);
    EXPECT_EQ(fixture.attribute(QStringLiteral("stroke"), QStringLiteral("stroke-dashoffset")), u"0");
    image = fixture.paint();
    EXPECT_TRUE(scriptedPicturePainted(image, 5, 10));
    EXPECT_TRUE(scriptedPicturePainted(image, 35, 10));
    EXPECT_FALSE(fixture.frames.hasPendingCallbacks());
}

TEST(ScriptedPictures, AnElementAnimationFadesAndFinishes)
{
    ScriptedPictureFixture fixture(
        QStringLiteral("<rect id='box' width='40' height='20' fill='#0000ff'/>"),
        QStringLiteral("var T = 0; performance.now = function () { return T; };"
                       "var box = document.getElementById('box');"
                       "var fade = box.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 400, fill: 'forwards' });"
                       "fade.onfinish = function (e) { box.setAttribute('data-finish', e.type); };"
                       "fade.finished.then(function (a) { box.setAttribute('data-resolved', String(a === fade)); });"));
    // The script replaced performance.now, so animation time is T and stays at 0 for this frame
    // however long the test takes.
    fixture.pumpFrames(1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("opacity")), u"1");
    EXPECT_EQ(qAlpha(fixture.paint().pixel(5, 5)), 255);

    // eval shares the picture script's globals, so this moves its clock to half of the 400 ms:
    // opacity 0.5, alpha about 128.
    fixture.state->jsBridge()->eval(QStringLiteral("T = 200;"), QStringLiteral("script"));
    fixture.pumpFrames(1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("opacity")), u"0.5");
    EXPECT_NEAR(qAlpha(fixture.paint().pixel(5, 5)), 128, 2);
    EXPECT_FALSE(fixture.attribute(QStringLiteral("box"), QStringLiteral("data-finish")));

    fixture.state->jsBridge()->eval(QStringLiteral("T = 400;"), QStringLiteral("script"));
    fixture.pumpFrames(1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("opacity")), u"0");
    EXPECT_EQ(qAlpha(fixture.paint().pixel(5, 5)), 0);
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("data-finish")), u"finish");
    // The finished promise may settle after pumpFrame() returns, so the event loop is run for up
    // to 2000 ms until the attribute appears.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fixture.attribute(QStringLiteral("box"), QStringLiteral("data-resolved")).has_value(); }, 2000));
    EXPECT_EQ(fixture.attribute(QStringLiteral("box"), QStringLiteral("data-resolved")), u"true");
}

TEST(ScriptedPictures, HitTestsSeeTheShapeAScriptReshaped)
{
    ScriptedPictureFixture fixture(
        QStringLiteral("<path id='shape' d='M 0 0 H 10 V 10 H 0 Z' fill='#0000ff'/>"),
        QStringLiteral("var shape = document.getElementById('shape');"
                       "shape.addEventListener('click', function () { shape.setAttribute('d', 'M 20 0 H 30 V 10 H 20 Z'); });"));
    // With a render box of the picture's own size, the hit points below equal SVG units.
    fixture.state->setRenderBoxSize(QSizeF(40, 20));
    EXPECT_EQ(fixture.state->hitTestWithEventModel(QPointF(5, 5)).targetId, u"shape");
    EXPECT_FALSE(fixture.state->hitTestWithEventModel(QPointF(25, 5)).isHit());

    const QList<SvgEventHandlerRegistry::Handler> handlers =
        fixture.state->eventHandlerRegistry().handlers(QStringLiteral("shape"), QStringLiteral("click"));
    ASSERT_EQ(handlers.size(), 1);
    handlers.first()(EventDispatchContext{});
    // The path moved from x 0–10 to x 20–30, so the two points swap; hit testing against the old
    // geometry would fail both checks.
    EXPECT_EQ(fixture.state->hitTestWithEventModel(QPointF(25, 5)).targetId, u"shape");
    EXPECT_FALSE(fixture.state->hitTestWithEventModel(QPointF(5, 5)).isHit());
}
