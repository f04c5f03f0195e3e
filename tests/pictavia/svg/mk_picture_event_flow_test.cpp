/*
 * Sends simulated mouse events to a shown SvgPictureWidget and checks how they travel through the
 * picture. EventFlowPicture hosts the widget, waits for the document and can record timeline
 * events through a sink; scripted pictures append to a data-log attribute instead, which log()
 * reads back. The tests compare the order of these records, the pseudo-class state of the
 * document, and the cursor and attributes of the widget. The picture has to be loaded and painted
 * before the first pointer event, and the tests clear the records between steps so that a list
 * holds one step only.
 */
#include "pictavia/svg/mk_svg_picture_widget.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QWidget>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Marks the text as animated, so the picture takes the animated road at once.
constexpr const char *kEventFlowAnimation =
    "<animate id=\"anim\" attributeName=\"opacity\" begin=\"indefinite\" dur=\"1s\" to=\"1\"/>";
// An animation element that reads as no animation: the picture gets no timeline.
constexpr const char *kEventFlowUnreadableAnimation = "<animate id=\"anim\" begin=\"indefinite\" to=\"1\"/>";

// A script that appends to the data-log attribute of element "log".
constexpr const char *kEventFlowLogScript =
    "<script>function log(s){var r=document.getElementById('log');"
    "r.setAttribute('data-log',(r.getAttribute('data-log')||'')+s+';');}</script>";

// The picture is 200 x 100, the same as the widget in EventFlowPicture, so a point in the widget
// is the same point in the picture. The tiny log rect is added after every body because log()
// looks it up without a null check; it sits in the corner, away from the points that the tests
// use.
QString eventFlowSvg(const char *body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">")
           + QString::fromUtf8(body) + QStringLiteral("<rect id=\"log\" x=\"190\" y=\"90\" width=\"1\" height=\"1\"/></svg>");
}

// Two focusable squares in a group, and a plain one: a at the left, b in the middle, c at the right.
constexpr const char *kEventFlowSquares =
    "<g id=\"grp\"><rect id=\"a\" tabindex=\"0\" x=\"0\" y=\"0\" width=\"50\" height=\"50\"/>"
    "<rect id=\"b\" tabindex=\"0\" x=\"60\" y=\"0\" width=\"50\" height=\"50\"/></g>"
    "<rect id=\"c\" x=\"120\" y=\"0\" width=\"50\" height=\"50\"/>";

// The first three points are the centres of the squares, for b 60 + 50 / 2 = 85. The last one lies
// at y = 80, below the squares, which end at 50.
const QPoint kEventFlowA(25, 25);
const QPoint kEventFlowB(85, 25);
const QPoint kEventFlowC(145, 25);
const QPoint kEventFlowEmpty(25, 80);

// A shown picture widget; with `withTimeline` the picture's timeline events are recorded as
// "id:name" ("document:name" for the document).
class EventFlowPicture
{
public:
    explicit EventFlowPicture(const QString &svg, bool withTimeline = false)
        : m_host(std::make_unique<QWidget>()), m_widget(new SvgPictureWidget(svg, m_host.get()))
    {
        // A child, as in the program: the host's cursor shows where the picture sets none.
        m_host->resize(200, 100);
        m_widget->setGeometry(0, 0, 200, 100);
        m_host->show();
        if (!QTest::qWaitFor([&] { return state() && state()->document(); }, 5000)) {
            // A fatal gtest assertion returns from its function, which a constructor does not
            // allow. Throwing ends the test before anything uses the null state.
            throw std::runtime_error("the picture did not load");
        }
        if (withTimeline) {
            // The sink captures this, so the object must stay at its address as long as the
            // picture can send events. An event without an id belongs to the document.
            state()->setTimelineEventSink([this](const std::optional<QString> &id, const QString &name) {
                events.append(id.value_or(QStringLiteral("document")) + u':' + name);
            });
        }
        // The picture learns its box when it is painted.
        m_widget->repaint();
        // Handles what showing and painting have queued, so that it does not fall between the
        // events a test sends.
        QCoreApplication::processEvents();
    }

    SvgPictureWidget &widget() { return *m_widget; }
    // Null until the picture has loaded. pseudo() and log() use it unchecked and rely on the wait
    // in the constructor.
    AnimatedSvgPictureState *state() const { return m_widget->picture().shownPicture(); }
    SvgPseudoClassState &pseudo() { return state()->document()->pseudoClassState(); }
    QString log() const
    {
        return state()->document()->root()->findById(QStringLiteral("log"))
            ->getAttributeValue(QStringLiteral("data-log"))
            .toString();
    }
    void tap(QPoint at) { QTest::mouseClick(m_widget, Qt::LeftButton, {}, at); }
    void hover(QPoint at) { QTest::mouseMove(m_widget, at); }
    void leave()
    {
        // sendEvent() delivers before it returns, so an event on the stack is enough.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_widget, &leave);
    }
    // The recorded events with one of the names, in order.
    QStringList eventsNamed(const QStringList &names) const
    {
        QStringList kept;
        for (const QString &event : events) {
            // Takes everything after the first colon, so "grp:focusin_capture" gives
            // "focusin_capture" and is not kept when only "focusin" is asked for.
            if (names.contains(event.section(u':', 1))) {
                kept.append(event);
            }
        }
        return kept;
    }

    QStringList events;

private:
    // Only the host is owned here. The widget is its child, and Qt deletes it together with the
    // host.
    std::unique_ptr<QWidget> m_host;
    SvgPictureWidget *m_widget;
};

QString eventFlowAnimated(const char *body)
{
    // The temporary byte array lives until the end of the full expression, so the pointer is valid
    // while eventFlowSvg() copies the text.
    return eventFlowSvg((QString::fromUtf8(kEventFlowAnimation) + QString::fromUtf8(body)).toUtf8().constData());
}

QString eventFlowScripted(const char *body)
{
    // The log script stands before the body, so log() is defined when the scripts of the body run.
    return eventFlowSvg((QString::fromUtf8(kEventFlowLogScript) + QString::fromUtf8(body)).toUtf8().constData());
}

} // namespace

TEST(PictureEventFlow, ATapOnFocusableBWhileAHasFocusRunsThePointerFocusAndClickFlows)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    // Gives a the focus first, so that the second tap has a focus to take away.
    picture.tap(kEventFlowA);
    ASSERT_EQ(picture.pseudo().focusedId, std::optional<QString>("a"));
    picture.events.clear();

    // Press and release are sent apart, because b is active only between them.
    QTest::mousePress(&picture.widget(), Qt::LeftButton, {}, kEventFlowB);
    EXPECT_EQ(picture.pseudo().activeIds.keys(), QStringList{"b"});
    QTest::mouseRelease(&picture.widget(), Qt::LeftButton, {}, kEventFlowB);
    EXPECT_TRUE(picture.pseudo().activeIds.isEmpty());
    EXPECT_EQ(picture.pseudo().focusedId, std::optional<QString>("b"));
    // Pointer events bubble from the square through the group to the document. The focus leaves a
    // completely before it enters b; blur and focus reach only the element itself, while focusout
    // and focusin also pass the group, once in the capture phase and once bubbling. The click
    // stands before pointerup.
    const QStringList expected = {
        "b:pointerdown",        "grp:pointerdown", "document:pointerdown",
        "a:blur",               "grp:focusout_capture", "a:focusout", "grp:focusout", "document:focusout",
        "b:focus",              "grp:focusin_capture",  "b:focusin",  "grp:focusin",  "document:focusin",
        "grp:click_capture",    "b:click",         "grp:click",       "document:click",
        "b:pointerup",          "grp:pointerup",   "document:pointerup",
    };
    EXPECT_EQ(picture.events, expected);
}

TEST(PictureEventFlow, HoverMovesFromElementToElementAndLeavingThePictureEndsIt)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    picture.hover(kEventFlowA);
    // A second move inside the same square adds nothing, so two moves give three events in all.
    picture.hover(kEventFlowA + QPoint(3, 3));
    EXPECT_EQ(picture.events, (QStringList{"document:mouseover", "a:mouseenter", "a:mouseover"}));
    EXPECT_EQ(picture.pseudo().hoveredIds.keys(), QStringList{"a"});
    picture.events.clear();

    picture.hover(kEventFlowB);
    // The old square gets its out and leave before the new one gets its enter and over. The
    // document is not told, as the pointer stays inside the picture.
    EXPECT_EQ(picture.events, (QStringList{"a:mouseout", "a:mouseleave", "b:mouseenter", "b:mouseover"}));
    EXPECT_EQ(picture.pseudo().hoveredIds.keys(), QStringList{"b"});
    EXPECT_EQ(picture.state()->hoveredElementId(), std::optional<QString>("b"));
    picture.events.clear();

    // Set by hand, without a press, to show that leaving clears the active state along with the
    // hover.
    picture.pseudo().setActive(QStringLiteral("b"));
    picture.leave();
    EXPECT_EQ(picture.events, (QStringList{"b:mouseout", "b:mouseleave", "document:mouseout"}));
    EXPECT_TRUE(picture.pseudo().hoveredIds.isEmpty());
    EXPECT_TRUE(picture.pseudo().activeIds.isEmpty());
    EXPECT_EQ(picture.state()->hoveredElementId(), std::nullopt);

    const QPointF entered(kEventFlowC);
    // The enter event carries a position, so c is entered at once, without a move after it.
    QEnterEvent enter(entered, entered, entered);
    picture.events.clear();
    QCoreApplication::sendEvent(&picture.widget(), &enter);
    EXPECT_EQ(picture.events, (QStringList{"document:mouseover", "c:mouseenter", "c:mouseover"}));
}

TEST(PictureEventFlow, ALongPressCancelsTheTapAndBubblesLongpress)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    QTest::mousePress(&picture.widget(), Qt::LeftButton, {}, kEventFlowB);
    EXPECT_FALSE(picture.pseudo().activeIds.isEmpty());
    // The button stays down long enough for the long press to fire, which ends the active state
    // before the release.
    QTest::qWait(700);
    EXPECT_TRUE(picture.pseudo().activeIds.isEmpty());
    QTest::mouseRelease(&picture.widget(), Qt::LeftButton, {}, kEventFlowB);
    // The tap went down at the press, so its click came before the long press.
    EXPECT_LT(picture.events.indexOf("b:click"), picture.events.indexOf("b:longpress"));
    EXPECT_EQ(picture.eventsNamed({"pointerdown", "longpress", "pointerup"}),
              (QStringList{"b:pointerdown", "grp:pointerdown", "document:pointerdown", "b:longpress", "grp:longpress",
                           "document:longpress", "b:pointerup", "grp:pointerup", "document:pointerup"}));
}

TEST(PictureEventFlow, APanStartsPastTheSlopAndUpdatesUnderThePointer)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    QTest::mousePress(&picture.widget(), Qt::LeftButton, {}, kEventFlowB);
    // One pixel stays within the slop, so the press is still a possible tap and b stays active.
    QTest::mouseMove(&picture.widget(), kEventFlowB + QPoint(1, 0));
    EXPECT_FALSE(picture.pseudo().activeIds.isEmpty());
    // Moves 61 pixels to the left, past the slop: the tap is given up and the pan begins.
    QTest::mouseMove(&picture.widget(), kEventFlowA);
    EXPECT_TRUE(picture.pseudo().activeIds.isEmpty());
    QTest::mouseRelease(&picture.widget(), Qt::LeftButton, {}, kEventFlowA);
    // The start of the pan goes to b, where the button went down, although the pointer is already
    // over a. The update goes to a, the element now under the pointer, and the end goes to the
    // document alone.
    EXPECT_EQ(picture.eventsNamed({"pointerdown", "pointermove", "panstart", "panupdate", "panend", "pointerup"}),
              (QStringList{"b:pointerdown", "grp:pointerdown", "document:pointerdown",
                           "b:pointermove", "grp:pointermove", "document:pointermove",
                           "a:pointermove", "grp:pointermove", "document:pointermove",
                           "b:panstart", "grp:panstart", "document:panstart",
                           "a:panupdate", "grp:panupdate", "document:panupdate",
                           "document:panend",
                           "a:pointerup", "grp:pointerup", "document:pointerup"}));
}

TEST(PictureEventFlow, OnlyAPictureWithATimelineOrScriptsTakesThePointer)
{
    // Without animations and scripts the widget is transparent for the mouse, so Qt gives the
    // events to what lies behind it.
    EventFlowPicture still(eventFlowSvg(kEventFlowSquares));
    EXPECT_FALSE(still.widget().picture().acceptsPointerInput());
    EXPECT_TRUE(still.widget().testAttribute(Qt::WA_TransparentForMouseEvents));

    // Animation elements that give no timeline to take their events take no input either.
    EventFlowPicture untimed(eventFlowSvg(
        (QString::fromUtf8(kEventFlowUnreadableAnimation) + QString::fromUtf8(kEventFlowSquares)).toUtf8().constData()));
    EXPECT_FALSE(untimed.widget().picture().acceptsPointerInput());
    EXPECT_TRUE(untimed.widget().testAttribute(Qt::WA_TransparentForMouseEvents));
    // The widget would not pass these on, so the state is called directly. Even then a press on a
    // focusable square sets no focus.
    untimed.state()->pointerPressed(QPointF(kEventFlowA), 4);
    untimed.state()->pointerReleased(QPointF(kEventFlowA));
    EXPECT_EQ(untimed.pseudo().focusedId, std::nullopt);

    EventFlowPicture timed(eventFlowAnimated(kEventFlowSquares), true);
    EXPECT_TRUE(timed.widget().picture().acceptsPointerInput());
    EXPECT_FALSE(timed.widget().testAttribute(Qt::WA_TransparentForMouseEvents));
    // Without mouse tracking Qt sends moves only while a button is held, and hover would not work.
    EXPECT_TRUE(timed.widget().hasMouseTracking());

    EventFlowPicture scripted(eventFlowScripted(kEventFlowSquares));
    EXPECT_TRUE(scripted.widget().picture().acceptsPointerInput());
    EXPECT_FALSE(scripted.widget().testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(PictureEventFlow, InlineHandlersAndListenersRunOncePerTapInTheirPhase)
{
    // The first script asks for b before the element occurs in the text. The listener is
    // registered all the same, so the scripts run when the whole document is there.
    EventFlowPicture picture(eventFlowScripted(
        "<script>document.getElementById('b').addEventListener('click', function(){ log('listener'); });</script>"
        "<g id=\"grp\" onclick=\"log('grp')\" onclick_capture=\"log('grp-capture')\" onmouseover=\"log('grp-over')\">"
        "<rect id=\"b\" x=\"60\" y=\"0\" width=\"50\" height=\"50\" onclick=\"log('b:' + this.id)\" "
        "onpointerdown=\"log('down')\" onmouseover=\"log('over')\" onfocusin=\"log('focusin')\"/></g>"));
    picture.hover(kEventFlowB);
    picture.tap(kEventFlowB);
    // The capture handler of the group comes first, then at b the listener before the inline
    // handler, then the bubbling handler of the group. The handlers for hover, pointer down and
    // focus in leave no entry.
    EXPECT_EQ(picture.log(), QStringLiteral("grp-capture;listener;b:b;grp;"));
    // The second tap adds the same four entries again, which would show a handler registered
    // twice.
    picture.tap(kEventFlowB);
    EXPECT_EQ(picture.log(), QStringLiteral("grp-capture;listener;b:b;grp;grp-capture;listener;b:b;grp;"));
}

TEST(PictureEventFlow, ATapInsideAUseInstanceGoesToTheUseElementOnce)
{
    EventFlowPicture picture(eventFlowScripted(
        "<defs><rect id=\"r\" width=\"50\" height=\"50\" onclick=\"log('r')\" onclick_capture=\"log('r-capture')\"/></defs>"
        "<g id=\"grp\" onclick=\"log('grp')\"><use id=\"u\" href=\"#r\" x=\"60\" onclick=\"log('u')\" "
        "onclick_capture=\"log('u-capture')\"/></g>"));
    // The rect of r is 50 wide and moved by x = 60, so the instance covers x from 60 to 110 and
    // the tap at 85 hits it.
    picture.tap(kEventFlowB);
    // The use element itself is the target: neither handler of r runs, nor does the capture
    // handler of u. From there the click bubbles to the group.
    EXPECT_EQ(picture.log(), QStringLiteral("u;grp;"));
}

TEST(PictureEventFlow, FocusMovesOnlyToAnotherFocusableElement)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    const QStringList focusEvents = {"focus", "blur", "focusin", "focusout"};
    picture.tap(kEventFlowA);
    EXPECT_EQ(picture.eventsNamed(focusEvents),
              (QStringList{"a:focus", "a:focusin", "grp:focusin", "document:focusin"}));
    picture.events.clear();
    // The square c has no tabindex. It gets its click, but a keeps the focus and sees no blur.
    picture.tap(kEventFlowC);
    EXPECT_TRUE(picture.eventsNamed(focusEvents).isEmpty());
    EXPECT_EQ(picture.eventsNamed({"click"}), (QStringList{"c:click", "document:click"}));
    EXPECT_EQ(picture.pseudo().focusedId, std::optional<QString>("a"));
    picture.events.clear();
    // A tap on the element that already has the focus sends no focus events again.
    picture.tap(kEventFlowA);
    EXPECT_TRUE(picture.eventsNamed(focusEvents).isEmpty());
    EXPECT_EQ(picture.pseudo().focusedId, std::optional<QString>("a"));
}

TEST(PictureEventFlow, ATapOnEmptySpaceSendsOneDocumentClick)
{
    EventFlowPicture picture(eventFlowAnimated(kEventFlowSquares), true);
    // Entering the picture is recorded too, so it is done first and cleared away; the full list
    // below then holds the tap alone.
    picture.hover(kEventFlowEmpty);
    picture.events.clear();
    QTest::mousePress(&picture.widget(), Qt::LeftButton, {}, kEventFlowEmpty);
    // No element was hit, so none becomes active.
    EXPECT_TRUE(picture.pseudo().activeIds.isEmpty());
    QTest::mouseRelease(&picture.widget(), Qt::LeftButton, {}, kEventFlowEmpty);
    EXPECT_EQ(picture.eventsNamed({"click", "click_capture"}), QStringList{"document:click"});
    EXPECT_EQ(picture.events,
              (QStringList{"document:pointerdown", "document:click", "document:pointerup"}));
}

TEST(PictureEventFlow, HoverAsksForARepaintSoHoverStylesFollow)
{
    EventFlowPicture picture(eventFlowAnimated("<style>rect:hover { fill: red }</style>"
                                               "<rect id=\"a\" x=\"0\" y=\"0\" width=\"50\" height=\"50\"/>"),
                             true);
    // The picture's timeline repaints on its own ticks as well, so only the hover's own request
    // is sure: entering an element asks for at least one repaint.
    QSignalSpy repaints(&picture.widget().picture(), &FSvgPicture::repaintNeeded);
    picture.hover(kEventFlowA);
    EXPECT_GE(repaints.count(), 1);
    EXPECT_EQ(picture.pseudo().hoveredIds.keys(), QStringList{"a"});
    picture.hover(kEventFlowA + QPoint(2, 0));
    EXPECT_EQ(picture.pseudo().hoveredIds.keys(), QStringList{"a"});
}

TEST(PictureEventFlow, TheCursorIsAPointingHandOverALink)
{
    // The link covers the point of a and the plain rect the point of b, so moving between the two
    // points crosses the border of the link.
    EventFlowPicture picture(eventFlowAnimated("<a href=\"https://example.com/\"><rect id=\"l\" x=\"0\" y=\"0\" "
                                               "width=\"50\" height=\"50\"/></a>"
                                               "<rect id=\"p\" x=\"60\" y=\"0\" width=\"50\" height=\"50\"/>"),
                             true);
    picture.hover(kEventFlowB);
    EXPECT_EQ(picture.widget().cursor().shape(), Qt::ArrowCursor);
    picture.hover(kEventFlowA);
    EXPECT_EQ(picture.widget().cursor().shape(), Qt::PointingHandCursor);
    picture.hover(kEventFlowB);
    EXPECT_EQ(picture.widget().cursor().shape(), Qt::ArrowCursor);
    picture.hover(kEventFlowA);
    EXPECT_EQ(picture.widget().cursor().shape(), Qt::PointingHandCursor);
    picture.leave();
    // Leaving drops the hand that the link had set, although no other element was entered.
    EXPECT_EQ(picture.widget().cursor().shape(), Qt::ArrowCursor);
}

TEST(PictureEventFlow, TextMovedByAScriptIsHitWhereItNowStands)
{
    // The handler moves the text from x = 10 to x = 120. The points tested lie 10 to the right of
    // each start, at 20 and at 130, and 5 above the baseline at y = 30, so they fall on the same
    // spot of the text before and after.
    EventFlowPicture picture(eventFlowScripted(
        "<text id=\"label\" x=\"10\" y=\"30\" font-size=\"20\" onclick=\"this.setAttribute('x', '120')\">Move</text>"));
    AnimatedSvgPictureState &state = *picture.state();
    EXPECT_EQ(state.hitTestWithEventModel(QPointF(20, 25)).targetId, std::optional<QString>("label"));
    picture.tap(QPoint(20, 25));
    // The hit test must follow the changed attribute: a box kept from before the tap would still
    // answer at the old place.
    EXPECT_EQ(state.hitTestWithEventModel(QPointF(20, 25)).targetId, std::nullopt);
    EXPECT_EQ(state.hitTestWithEventModel(QPointF(130, 25)).targetId, std::optional<QString>("label"));
}
