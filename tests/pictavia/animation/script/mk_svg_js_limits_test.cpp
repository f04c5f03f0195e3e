/*
 * Runs small scripts in SVG pictures and checks when the engine stops them for time or memory,
 * when a call throws instead, and what must go on working afterwards. The cases work at three
 * depths: a mounted picture, a bare SvgJsBridge over a probe document, and the runtime, watchdog
 * or memory counter alone. Scripts report by setting attributes on an element, and stops are read
 * from captured log lines, so a capture has to exist before the script it listens to runs. Time
 * and memory are either real or replaced by manual clocks, timers, frames and a fake resident size
 * passed in through the services. Cases about one limit widen or replace the others, so that the
 * limit under test is the one reached.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"
#include "pictavia/src/animation/script/mk_svg_js_runtime.h"
#include "pictavia/src/animation/script/mk_svg_js_watchdog.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "pictavia/animation/script/mk_svg_js_test_support.h"
#include "pictavia/src/animation/script/mk_svg_js_engine_memory.h"
#include "platform/memory/mk_memory_probe.h"
#include "platform/memory/mk_resident_memory.h"
#include "platform/window/mk_frame_scheduler.h"
#include "support/mk_address_sanitizer.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <memory>
#include <vector>
#include <cstring>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kLimitsMebibyte = 1024 * 1024;
// The memory limits follow the process's resident memory, which the sanitizer's quarantine of
// freed blocks keeps up long after the script let them go.
constexpr const char *kResidentMemoryUnderSanitizer =
    "memory limits measure resident memory, which AddressSanitizer's quarantine keeps up";

// The rect 'r' holds `rectContent` (an animation of it, say).
QString limitsPictureSource(const QStringList &scripts, const QString &rectContent = {})
{
    // The CDATA wrapper lets a script hold '<' and '&' unescaped, as in "Date.now() - s < 400"; a
    // script containing "]]>" would end it early. The fill matters too, since paints() looks for a
    // pixel of this rect.
    QString source = QStringLiteral(
                         "<svg xmlns='http://www.w3.org/2000/svg' id='root' width='20' height='20'>"
                         "<rect id='r' width='10' height='10' fill='red'>")
                     + rectContent + QStringLiteral("</rect>");
    for (const QString &script : scripts) {
        source += QStringLiteral("<script><![CDATA[") + svgJsWithSetter(script)
                  + QStringLiteral("]]></script>");
    }
    return source + QStringLiteral("</svg>");
}

AnimatedSvgPicture limitsPictureOf(const QStringList &scripts, const QString &rectContent)
{
    AnimatedSvgPicture picture;
    picture.source = limitsPictureSource(scripts, rectContent);
    return picture;
}

// A mounted picture of the given inline scripts.
struct LimitsPicture
{
    // Mounting runs the inline scripts before it returns, so a script that loops keeps this
    // constructor busy until the watchdog ends it. The cases can therefore look at the log and the
    // attributes straight after construction.
    explicit LimitsPicture(const QStringList &scripts, SvgJsBridge::Services services = {},
                           const QString &rectContent = {})
        : state(limitsPictureOf(scripts, rectContent))
    {
        // The services carry the limits, so they have to be in place before mount() starts the
        // first script.
        state.setScriptEnvironment({}, services);
        state.mount();
    }
    std::optional<QString> attribute(const QString &name) const
    {
        // An attribute that was never set gives nullopt, which keeps "the script did not get this
        // far" apart from any value it could have written. The document is dereferenced, so the
        // picture has to be mounted.
        return svgJsAttribute(*state.document(), QStringLiteral("r"), name);
    }
    // A missing attribute counts as 0, so a caller may start waiting before the first tick has
    // written anything.
    int count(const QString &name) const { return attribute(name).value_or(QStringLiteral("0")).toInt(); }
    // Painting still works once the scripts are gone.
    bool paints() const
    {
        // The sample at (5, 5) lies inside the 10 by 10 rect at the origin, so a picture that
        // draws nothing leaves it white. This holds while the rect is near x = 0; moved to x = 10
        // it would no longer cover the sample.
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        state.paint(painter, QRectF(0, 0, 20, 20));
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        return image.pixelColor(5, 5) != QColor(Qt::white);
    }

    AnimatedSvgPictureState state;
};

// The second scripted picture of every case: its interval must go on ticking.
struct TickingNeighbour
{
    LimitsPicture picture{{QStringLiteral("var n = 0; setInterval(function () { set('n', ++n); }, 16);")}};

    bool keepsTicking() const
    {
        // Progress is measured from the count at the time of the call, so ticks made before the
        // other picture was stopped prove nothing. Three more ticks need about 48 ms; the 3 s
        // leave room for a loaded machine. qWaitFor runs the event loop, without which the
        // interval could not fire.
        const int before = picture.count(QStringLiteral("n"));
        return QTest::qWaitFor([&] { return picture.count(QStringLiteral("n")) >= before + 3; }, 3000);
    }
};

// The engine allocates large blocks slowly (tens of MiB a second here), so the memory cases give
// time its room: only memory is under test in them.
SvgJsBridge::Services memoryOnlyServices()
{
    // The memory limits keep their defaults, which the cases below meet as 64 MiB for one entry
    // and 128 MiB for the bridge. All three time limits have to be widened, because the budget
    // adds up the entries and would otherwise end a long case even when its single entries were
    // allowed.
    SvgJsBridge::Services services;
    services.limits.scriptEntry = 60s;
    services.limits.callbackEntry = 60s;
    services.limits.budget = 3600s;
    return services;
}

} // namespace

TEST(SvgJsLimits, AnEndlessInlineScriptStopsAt500MillisecondsAndLaterScriptsDoNotRun)
{
    SvgJsMessageCapture capture;
    TickingNeighbour neighbour;
    // The picture's own animation is played by frames of this test's clock.
    MkManualClock clock;
    // The neighbour is already mounted here, while the picture under test is mounted after the
    // scheduler is installed and so takes its frames from it.
    MkManualFrameScheduler frames(&clock);
    MkScopedFrameScheduler installed(frames);
    LimitsPicture picture({QStringLiteral("set('first', 'ran'); while (true) {}"),
                           QStringLiteral("set('second', 'ran');")},
                          {}, QStringLiteral("<animate attributeName='x' from='0' to='10' dur='1s' fill='freeze'/>"));
    EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] Script stopped: ran longer than 500 ms.")), 1);
    // What a script did before its stop stays in the document; nothing is rolled back.
    EXPECT_EQ(picture.attribute(QStringLiteral("first")), u"ran");
    EXPECT_FALSE(picture.attribute(QStringLiteral("second")));
    ASSERT_NE(picture.state.jsBridge(), nullptr);
    // A stop disposes of the whole bridge, not just the running script, which is why the second
    // script leaves no trace. The load future is finished as well, so nobody is left waiting for a
    // load that cannot complete.
    EXPECT_TRUE(picture.state.jsBridge()->isDisposed());
    EXPECT_TRUE(picture.state.jsBridge()->loadFuture().isFinished());
    // This has to come before the frames below are pumped: at the end of its animation the rect
    // stands at x = 10 and no longer covers the sampled pixel.
    EXPECT_TRUE(picture.paints());
    EXPECT_TRUE(neighbour.keepsTicking());
    // Counted once more without the label, after the neighbour has ticked: a total of one means
    // that neither the neighbour nor this picture was stopped in the meantime.
    EXPECT_EQ(capture.logContaining(QStringLiteral("Script stopped")), 1);

    // The SMIL animation advances after the stop.
    ASSERT_NE(picture.state.timeline(), nullptr);
    // The animated value is read back through the element's attribute, as a script would see it.
    const auto shownX = [&] {
        return picture.state.document()->getElementById(QStringLiteral("r"))->getAttributeValue(QStringLiteral("x")).toDouble();
    };
    // One frame before the clock moves leaves the timeline at zero. After 500 ms it stands at
    // 500'000 microseconds, half of the 1 s duration, so x is 0 + 10 * 0.5 = 5. After another 700
    // ms the animation is over and fill='freeze' holds x at 10.
    frames.pumpFrame();
    clock.advanceMilliseconds(500);
    frames.pumpFrame();
    EXPECT_EQ(picture.state.timeline()->currentTime(), 500'000);
    EXPECT_NEAR(shownX(), 5, 1e-9);
    clock.advanceMilliseconds(700);
    frames.pumpFrame();
    EXPECT_NEAR(shownX(), 10, 1e-9);
}

// Code entered after the inline scripts gets the shorter callback limit, however it is reached.
// Promise jobs count as an entry of their own: the script that queued them has returned by then,
// so they are held to 100 ms and logged as "promise jobs". A thenable belongs here because
// resolving with an object that has a 'then' method calls that method from a job.
TEST(SvgJsLimits, EndlessCallbacksStopAt100Milliseconds)
{
    struct Case
    {
        QString name;
        QString script;
        QString label;
        // Last and defaulted, so the rows that need no click can leave it out.
        bool click = false;
    };
    const Case cases[] = {
        {QStringLiteral("timer"), QStringLiteral("setTimeout(function () { for (;;) {} }, 1);"),
         QStringLiteral("fire:timer_1")},
        {QStringLiteral("onclick"), QStringLiteral("set('ready', 'yes');"),
         QStringLiteral("inline handler"), true},
        {QStringLiteral("then callback"),
         QStringLiteral("Promise.resolve().then(function () { for (;;) {} });"),
         QStringLiteral("promise jobs")},
        {QStringLiteral("thenable"),
         QStringLiteral("Promise.resolve({ then: function () { for (;;) {} } });"),
         QStringLiteral("promise jobs")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Capture and pictures are made anew for each row, so the expected count starts at zero
        // and the first timer is timer_1 again.
        SvgJsMessageCapture capture;
        TickingNeighbour neighbour;
        LimitsPicture picture({c.script});
        ASSERT_NE(picture.state.jsBridge(), nullptr);
        // The row's own script does nothing lasting; it is there because a picture without scripts
        // gets no bridge to dispatch through.
        if (c.click) {
            picture.state.jsBridge()->dispatchInlineHandler(QStringLiteral("r"),
                                                            QStringLiteral("for (;;) {}"));
        }
        const QString stopped =
            QStringLiteral("SVG/JS [%1] Script stopped: ran longer than 100 ms.").arg(c.label);
        // The timer row needs the event loop to fire its timeout, so the message is waited for
        // instead of being expected at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.logCount(stopped) == 1; }, 3000));
        EXPECT_TRUE(picture.state.jsBridge()->isDisposed());
        EXPECT_TRUE(picture.paints());
        EXPECT_TRUE(neighbour.keepsTicking());
    }
}

// Each script stays below the 500 ms of one entry, but together they would take 1200 ms. The first
// two use up about 800 ms of the 1000 ms budget, so the third is stopped some 200 ms in, before
// its set() is reached, and the message names the budget instead of the entry limit.
TEST(SvgJsLimits, ThreeInlineScriptsOf400MillisecondsStopAtTheThird)
{
    SvgJsMessageCapture capture;
    const QString busy = QStringLiteral("var s = Date.now(); while (Date.now() - s < 400) {}");
    TickingNeighbour neighbour;
    LimitsPicture picture({busy + QStringLiteral("; set('one', 'ran');"),
                           busy + QStringLiteral("; set('two', 'ran');"),
                           busy + QStringLiteral("; set('three', 'ran');")});
    EXPECT_EQ(picture.attribute(QStringLiteral("one")), u"ran");
    EXPECT_EQ(picture.attribute(QStringLiteral("two")), u"ran");
    EXPECT_FALSE(picture.attribute(QStringLiteral("three")));
    EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] Script stopped: ran longer than 1000 ms.")), 1);
    EXPECT_TRUE(neighbour.keepsTicking());
}

TEST(SvgJsLimits, AnAllocationLoopStopsOnMemoryAndTheMemoryComesBack)
{
    if (kMkAddressSanitizer) {
        GTEST_SKIP() << kResidentMemoryUnderSanitizer;
    }
    SvgJsMessageCapture capture;
    TickingNeighbour neighbour;
    // Taken once the neighbour is mounted, so that its memory is part of the baseline and not of
    // the growth.
    const qint64 before = MkMemoryProbe::residentBytes();
    ASSERT_GT(before, 0);
    {
        // Each string has 2^23 = 8,388,608 characters, 16 MiB as UTF-16. Four of them make exactly
        // 64 MiB, so the limit is passed by the fifth at the latest. The array keeps every string
        // reachable, so no collection can bring the growth down.
        LimitsPicture picture({QStringLiteral(
            "var keep = []; for (;;) keep.push('x'.repeat(1 << 23));")},
                              memoryOnlyServices());
        EXPECT_EQ(capture.logCount(
                      QStringLiteral("SVG/JS [script] Script stopped: grew memory by more than 64 MiB.")),
                  1)
            << capture.log().join(u'\n').toStdString();
        EXPECT_TRUE(picture.paints());
        picture.state.unmount();
    }
    // The bridge is released on a later turn of the event loop, so the loop has to run before
    // memory is measured.
    QTest::qWait(50);
    // The script had to pass 64 MiB to be stopped, so a remainder below that shows that its blocks
    // went back to the system and were not merely marked free.
    EXPECT_LT(MkMemoryProbe::residentBytes() - before, 64 * kLimitsMebibyte);
    EXPECT_TRUE(neighbour.keepsTicking());
}

// Growth is charged to the thread that runs the script. The 200 MiB written elsewhere exceed both
// the 64 MiB and the 128 MiB limit, so a measure of the whole process would stop this bridge.
TEST(SvgJsLimits, AnotherThreadsAllocationsNeverStopASmallScript)
{
    SvgJsMessageCapture capture;
    std::atomic<bool> allocated{false};
    std::atomic<bool> release{false};
    // 200 MiB written while the script runs, and held until it ends.
    std::thread neighbour([&] {
        // The pause lets the script's entry begin first, so that the allocations fall inside it.
        std::this_thread::sleep_for(100ms);
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 200; ++i) {
            blocks.emplace_back(new char[kLimitsMebibyte]);
            // Writing makes the pages resident; memory that is merely reserved would not show in
            // the process's size.
            std::memset(blocks.back().get(), i + 1, kLimitsMebibyte);
        }
        allocated.store(true);
        // The blocks live until the script has ended, so their weight is there for every reading
        // in between.
        while (!release.load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    // The script runs for 3 s, far beyond the default entry limit, which is why the bridge below
    // takes the widened time limits.
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, memoryOnlyServices());
    bridge.eval(svgJsWithSetter(QStringLiteral(
                    "var sum = 0, t = Date.now(); while (Date.now() - t < 3000) sum += 1;"
                    "set('done', 'yes');")),
                QStringLiteral("script"));
    // Read before the release: true here means that all 200 blocks were written while the script
    // was still running, without which the case would prove nothing.
    const bool grewMeanwhile = allocated.load();
    // The release has to come before the join, or both threads would wait for each other. The join
    // in turn comes before the ASSERT, since leaving the function with a joinable std::thread
    // would terminate the process.
    release.store(true);
    neighbour.join();
    ASSERT_TRUE(grewMeanwhile) << "the neighbour was not done within the script's run";
    EXPECT_FALSE(bridge.isDisposed()) << capture.log().join(u'\n').toStdString();
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("done")), u"yes");
    EXPECT_EQ(capture.logContaining(QStringLiteral("grew memory")), 0);
}

namespace {

// Fresh pages from the system, written through: freed heap memory of earlier cases could be
// reused without touching the system.
struct LimitsFreshPages
{
    // The count is widened to size_t before it is multiplied. A mapping that fails leaves data at
    // MAP_FAILED, which the caller has to check before relying on the pages.
    explicit LimitsFreshPages(int mebibytes) : size(std::size_t(mebibytes) * kLimitsMebibyte)
    {
        data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            // An anonymous mapping gets its pages on first touch; writing all of it takes the
            // whole size from the system now.
            std::memset(data, 1, size);
        }
    }
    ~LimitsFreshPages()
    {
        if (data != MAP_FAILED) {
            ::munmap(data, size);
        }
    }
    // A copy would unmap the same range a second time. The case that wants to end the mapping
    // early therefore builds it in place in a std::optional.
    LimitsFreshPages(const LimitsFreshPages &) = delete;
    LimitsFreshPages &operator=(const LimitsFreshPages &) = delete;

    std::size_t size;
    void *data = MAP_FAILED;
};

} // namespace

// The counter adds up what its thread touches between enter() and leave(). Growth before the
// entry, on another thread, inside the entry and after a release is tried in turn, all against the
// same starting value.
TEST(SvgJsLimits, TheEngineMemoryCountsWhatItsThreadTouchesInsideEntriesAlone)
{
    SvgJsEngineMemory memory;
    const qint64 start = memory.residentBytes();
    {
        const LimitsFreshPages outside(32);
        ASSERT_NE(outside.data, MAP_FAILED);
    }
    // The 32 MiB were touched on this very thread, but before enter(), so the figure has not moved
    // at all.
    EXPECT_EQ(memory.residentBytes(), start);
    memory.enter();
    std::thread([] { const LimitsFreshPages theirs(64); }).join();
    // The other thread's 64 MiB stay out. The 8 MiB of leeway are for what this thread itself
    // touches, such as in starting and joining the other one.
    EXPECT_LT(memory.residentBytes() - start, 8 * kLimitsMebibyte);
    std::optional<LimitsFreshPages> own(40);
    ASSERT_NE(own->data, MAP_FAILED);
    // Read from another thread, as the watchdog does, while the entry runs.
    qint64 seen = -1;
    // The reading has to follow the thread that entered, not the one that asks; otherwise this
    // short-lived reader would see none of the 40 MiB.
    std::thread([&] { seen = memory.residentBytes(); }).join();
    EXPECT_GE(seen - start, 40 * kLimitsMebibyte);
    // The upper bound lies below 40 + 64, so the other thread's pages would show here if they were
    // counted.
    EXPECT_LT(seen - start, 56 * kLimitsMebibyte);
    memory.leave();
    // Freed memory takes nothing off: what was grown stays counted.
    own.reset();
    // The mapping is gone by now, yet its 40 MiB still count: the figure follows pages touched,
    // not pages held.
    EXPECT_GE(memory.residentBytes() - start, 40 * kLimitsMebibyte);
    // The kernel's thread id is needed here, which is not what std::this_thread::get_id() gives.
    // An id that belongs to no thread gives -1, so it cannot be taken for a thread without page
    // faults.
    EXPECT_GT(SvgJsEngineMemory::threadPageFaults(qint64(::syscall(SYS_gettid))), 0);
    EXPECT_EQ(SvgJsEngineMemory::threadPageFaults(-5), -1);
}

// Since the counter does not fall when memory is freed, a script that makes garbage must reuse
// freed blocks to stay within its limits. Two million small objects pass through here, 200 a
// frame.
TEST(SvgJsLimits, GarbageMadeEveryFrameRunsOnForTenThousandFrames)
{
    if (kMkAddressSanitizer) {
        GTEST_SKIP() << kResidentMemoryUnderSanitizer;
    }
    MkManualFrameScheduler frames;
    SvgJsBridge::Services services;
    services.frames = &frames;
    // Frames are pumped far faster than a screen shows them, and a loaded machine may take one
    // past the callback limit; only memory is under test here.
    services.limits.budget = 3600s;
    services.limits.callbackEntry = 60s;
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, services);
    bridge.eval(svgJsWithSetter(QStringLiteral(
                    "var n = 0;"
                    "function frame() {"
                    "  var garbage = [];"
                    "  for (var i = 0; i < 200; i++) garbage.push({ index: i, text: 'item ' + i });"
                    "  n += 1; if (n % 1000 === 0) set('n', n);"
                    "  requestAnimationFrame(frame);"
                    "}"
                    "requestAnimationFrame(frame);")),
                QStringLiteral("script"));
    // Each frame asks for the next one, so one pump runs one callback. The loop gives up as soon
    // as the bridge is disposed, which keeps a failing run short.
    for (int i = 0; i < 10000 && !bridge.isDisposed(); ++i) {
        frames.pumpFrame();
    }
    EXPECT_FALSE(bridge.isDisposed());
    // The count is written at multiples of 1000 alone, so 10000 shows that the very last frame ran
    // too.
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("n")), u"10000");
}

// The paths are never put into the document and each is held by one local variable, so the next
// turn of the loop leaves the last one to the collector. Its path data differs from frame to
// frame, so the measuring has fresh geometry to work on.
TEST(SvgJsLimits, ElementsAScriptMakesAndDropsEveryFrameAreCollected)
{
    if (kMkAddressSanitizer) {
        GTEST_SKIP() << kResidentMemoryUnderSanitizer;
    }
    SvgJsMessageCapture capture;
    MkManualFrameScheduler frames;
    SvgJsBridge::Services services;
    services.frames = &frames;
    // Frames are pumped far faster than a screen shows them, and a loaded machine may take one
    // past the callback limit; only memory is under test here.
    services.limits.budget = 3600s;
    services.limits.callbackEntry = 60s;
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, services);
    // Each path measured keeps a table of samples while its element lives: kept for good, the
    // tables of 30,000 paths would pass the bridge's 128 MiB.
    bridge.eval(svgJsWithSetter(QStringLiteral(
                    "var n = 0, length = 0;"
                    "function frame() {"
                    "  for (var i = 0; i < 10; i++) {"
                    "    var path = document.createElementNS('http://www.w3.org/2000/svg', 'path');"
                    "    path.setAttribute('d', 'M 0 0 C 10 ' + i + ' 20 30 40 ' + n);"
                    "    length += path.getTotalLength();"
                    "  }"
                    "  n += 1; if (n % 1000 === 0) set('n', n);"
                    "  requestAnimationFrame(frame);"
                    "}"
                    "requestAnimationFrame(frame);")),
                QStringLiteral("script"));
    for (int i = 0; i < 3000 && !bridge.isDisposed(); ++i) {
        frames.pumpFrame();
    }
    EXPECT_FALSE(bridge.isDisposed()) << capture.log().join(u'\n').toStdString();
    // 3000 is the last multiple of 1000 and also the last frame; with ten paths a frame, all
    // 30,000 were made and measured.
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("n")), u"3000");
}

// One tick adds 20 MiB, well within the 64 MiB of a single entry, so what stops the script is the
// sum over all entries. Six ticks make 120 MiB and are allowed; the seventh makes 140 MiB and
// passes the 128 MiB.
TEST(SvgJsLimits, MemoryKeptOnEveryTickStopsPast128MiB)
{
    if (kMkAddressSanitizer) {
        GTEST_SKIP() << kResidentMemoryUnderSanitizer;
    }
    SvgJsMessageCapture capture;
    TickingNeighbour neighbour;
    LimitsPicture picture({QStringLiteral(
        "var keep = [];"
        "setInterval(function () { keep.push('y'.repeat(10 * 1024 * 1024));" // 20 MiB of UTF-16
        "                          set('ticks', keep.length); }, 16);")},
                          memoryOnlyServices());
    // The wait is long because the engine is slow to allocate blocks of this size. The bridge
    // object is still there after its stop, so it can be asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.state.jsBridge()->isDisposed(); }, 60000));
    EXPECT_EQ(capture.logContaining(QStringLiteral("Script stopped: grew memory by more than 128 MiB.")), 1)
        << capture.log().join(u'\n').toStdString();
    // The tick count is written after the push, and six strings fit under the limit, so a lower
    // count would mean that the bridge was stopped too early.
    EXPECT_GE(picture.count(QStringLiteral("ticks")), 6);
    EXPECT_TRUE(picture.paints());
    EXPECT_TRUE(neighbour.keepsTicking());
}

// Both arrays keep their elements alive, so 10,000 element objects exist at once within one entry
// and have to fit into its 64 MiB.
TEST(SvgJsLimits, FiveThousandElementObjectsStayWithinOneEntrysMemoryAllowance)
{
    SvgJsMessageCapture capture;
    QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' id='root' width='10' height='10'>");
    for (int i = 0; i < 5000; ++i) {
        // Both places take the same number, so 'e4999' has width 4999 and the script can prove
        // that it found the right element.
        svg += QStringLiteral("<rect id='e%1' width='%1' height='1'/>").arg(i);
    }
    const std::shared_ptr<SvgDocument> document = svgJsDocument(svg + QStringLiteral("</svg>"));
    // Time is given its room: the lookups by id walk the document, slowly in a debug build.
    SvgJsBridge bridge({}, document, {}, {}, memoryOnlyServices());
    bridge.eval(QStringLiteral(
                    "var found = [], made = [];"
                    "for (var i = 0; i < 5000; i++) found.push(document.getElementById('e' + i));"
                    "for (var i = 0; i < 5000; i++) {"
                    "  var v = document.createElement('rect'); v.setAttribute('x', String(i)); made.push(v);"
                    "}"
                    "found[4999].setAttribute('seen', found.length + ':' + found[4999].getAttribute('width')"
                    "                                 + ':' + made[4999].getAttribute('x'));"),
                QStringLiteral("script"));
    EXPECT_FALSE(bridge.isDisposed()) << capture.log().join(u'\n').toStdString();
    EXPECT_EQ(capture.logContaining(QStringLiteral("grew memory")), 0);
    // The parts are the number of elements found, the width of the last one found and the x of the
    // last one made, so both loops ran to their end.
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("e4999"), QStringLiteral("seen")), u"5000:4999:4999");
}

TEST(SvgJsLimits, TheShimHasAnAllowanceOfItsOwnOutsideThePicturesLimitsAndBudget)
{
    SvgJsMessageCapture capture;
    {
        // No time at all for the picture's scripts: the shim still installs, a script does not run.
        SvgJsBridge::Services services;
        services.limits.scriptEntry = 0ms;
        services.limits.callbackEntry = 0ms;
        services.limits.budget = 0ms;
        const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
        SvgJsBridge bridge({}, document, {}, {}, services);
        EXPECT_FALSE(bridge.isDisposed());
        // Checked before eval(), which logs a stop of its own. An empty log here means that
        // installing the shim was not held to the picture's zero limits.
        EXPECT_EQ(capture.logContaining(QStringLiteral("Script stopped")), 0)
            << capture.log().join(u'\n').toStdString();
        bridge.eval(svgJsWithSetter(QStringLiteral("set('ran', 'yes');")), QStringLiteral("script"));
        EXPECT_FALSE(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("ran")));
        // A limit of zero means no time at all, not "unlimited": the script is stopped before its
        // set() takes effect.
        EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] Script stopped: ran longer than 0 ms.")), 1);
    }
    {
        // The allowance still ends a program entry that never returns.
        SvgJsScriptLimits limits;
        // The program allowance has a field of its own, apart from the three zeroed above. A bare
        // runtime is enough to try it, with the entry marked as a program.
        limits.programEntry = 300ms;
        SvgJsRuntime runtime(limits);
        const SvgJsEvaluation evaluation =
            runtime.evaluate(QStringLiteral("for (;;) {}"), QStringLiteral("polyfill"),
                             SvgJsRuntime::EntryKind::program);
        EXPECT_TRUE(evaluation.isError);
        EXPECT_TRUE(runtime.isStopped());
        EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [polyfill] Script stopped: ran longer than 300 ms.")), 1);
    }
}

// Such calls could hold the engine in native code for a long time or ask for huge blocks. They
// have to end as a RangeError that the script itself can catch, leaving the bridge alive.
TEST(SvgJsLimits, BuiltinsOverHugeLengthsRaiseRangeErrorsAndOrdinaryUseWorks)
{
    struct Case
    {
        QString expression;
        QString expected;
    };
    // Setting a length of 2**32 - 1, the largest an array may have, is legal and stores nothing;
    // it is the join, fill or copyWithin over it that must throw. The later rows guard ordinary
    // use, including instanceof, the constructor property and subclassing. For example
    // 'ab'.repeat(3) + 'x'.padStart(3, '-') gives "ababab" + "--x". The last row expects the same
    // error type from endless recursion.
    const Case cases[] = {
        {QStringLiteral("new Array(2**32 - 1).fill(0)"), QStringLiteral("RangeError")},
        {QStringLiteral("'x'.repeat(2**29)"), QStringLiteral("RangeError")},
        {QStringLiteral("new Uint8Array(2**31)"), QStringLiteral("RangeError")},
        {QStringLiteral("new ArrayBuffer(2**31)"), QStringLiteral("RangeError")},
        {QStringLiteral("new Float64Array({ length: 2**30 })"), QStringLiteral("RangeError")},
        {QStringLiteral("Array.from({ length: 2**30 })"), QStringLiteral("RangeError")},
        {QStringLiteral("'a'.padStart(2**30)"), QStringLiteral("RangeError")},
        {QStringLiteral("'a'.padEnd(2**30)"), QStringLiteral("RangeError")},
        {QStringLiteral("(function () { var a = []; a.length = 2**32 - 1; return a.join(','); })()"),
         QStringLiteral("RangeError")},
        {QStringLiteral("(function () { var a = []; a.length = 2**32 - 1; return a.copyWithin(0, 1); })()"),
         QStringLiteral("RangeError")},
        {QStringLiteral("(function () { var a = []; a.length = 2**32 - 1; return a.fill(0, 5); })()"),
         QStringLiteral("RangeError")},
        {QStringLiteral("new Array(3).fill(7).join('')"), QStringLiteral("777")},
        {QStringLiteral("'ab'.repeat(3) + 'x'.padStart(3, '-')"), QStringLiteral("ababab--x")},
        {QStringLiteral("new Uint8Array([1, 2, 3]).length + new Float32Array(4).length"), QStringLiteral("7")},
        {QStringLiteral("Array.from('abc').join('.') + Array.of(1, 2).length"), QStringLiteral("a.b.c2")},
        {QStringLiteral("[[] instanceof Array, Array.isArray([]), [].constructor === Array,"
                        " new Uint8Array(1) instanceof Uint8Array].join()"),
         QStringLiteral("true,true,true,true")},
        {QStringLiteral("[1, 2].map(function (x) { return x * 2; }).concat([5]).join()"), QStringLiteral("2,4,5")},
        {QStringLiteral("(function () { class Big extends Uint8Array {} return new Big(2) instanceof Big; })()"),
         QStringLiteral("true")},
        {QStringLiteral("(function f() { return f(); })()"), QStringLiteral("RangeError")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression.toStdString());
        const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
        // A bridge for each row, under the default limits: nothing left by one expression can
        // affect the next, and an expression that ran long would be stopped and seen below.
        SvgJsBridge bridge({}, document, {});
        bridge.eval(svgJsWithSetter(
                        QStringLiteral("try { set('result', String(%1)); }"
                                       "catch (e) { set('result', e instanceof RangeError ? 'RangeError' : 'other ' + e); }")
                            .arg(c.expression)),
                    QStringLiteral("script"));
        // Results are compared as text. Another kind of error would arrive as "other ..." and so
        // show its message in the failure.
        EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("result")), c.expected);
        EXPECT_FALSE(bridge.isDisposed());
    }
}

// Forty letters can be split into groups in about 2^39 ways, and the closing 'b' makes every one
// of them fail, so plain backtracking would not finish in practice.
TEST(SvgJsLimits, ABacktrackingPatternReturnsWithoutStoppingTheBridge)
{
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {});
    bridge.eval(svgJsWithSetter(QStringLiteral(
                    "var result; try { result = String(/(a+)+$/.test('a'.repeat(40) + 'b')); }"
                    "catch (e) { result = 'threw'; } set('result', result);")),
                QStringLiteral("script"));
    // Either outcome will do, a plain answer or an exception the script caught; what counts is
    // that control came back to the script.
    EXPECT_TRUE(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("result")).has_value());
    EXPECT_FALSE(bridge.isDisposed());
}

// Timeouts and intervals share one allowance of 1000. The manual clock is never advanced, so none
// of them fires and the count changes just when the script changes it.
TEST(SvgJsLimits, TheThousandAndFirstLiveTimerRaisesTooManyTimers)
{
    MkManualClock clock;
    MkManualTimerFactory timers(clock);
    SvgJsBridge::Services services;
    services.timers = &timers;
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, services);
    bridge.eval(svgJsWithSetter(QStringLiteral(
                    "for (var i = 0; i < 500; i++) setTimeout(function () {}, 100000);"
                    "for (var j = 0; j < 500; j++) setInterval(function () {}, 60000);"
                    "set('live', 'full');"
                    "try { setTimeout(function () {}, 1); set('extra', 'set'); }"
                    "catch (e) { set('extra', e.message); }")),
                QStringLiteral("script"));
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("live")), u"full");
    // The refusal is an exception, so the set() behind the extra setTimeout is skipped and the
    // message is recorded in its place.
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("extra")), u"Too many timers");
    // The refused call has left no timer behind in the factory either.
    EXPECT_EQ(timers.activeTimerCount(), 1000);
    // A timer that has fired no longer counts.
    bridge.eval(svgJsWithSetter(QStringLiteral("clearTimeout(1); setTimeout(function () {}, 1);"
                                               "set('after', 'set');")),
                QStringLiteral("script"));
    // Clearing timer 1 brought the live count from 1000 to 999, so one more timeout was let in and
    // the script went on to its set().
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("after")), u"set");
}

TEST(SvgJsLimits, ResidentGrowthWithinOneEntryStopsItWithTheMemoryText)
{
    SvgJsMessageCapture capture;
    MkFakeResidentMemory memory(500 * kLimitsMebibyte);
    SvgJsBridge::Services services;
    services.memory = &memory;
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, services);
    // The rise comes 60 ms after the thread starts: late enough for the entry to have begun at 500
    // MiB, early enough to beat the 500 ms time limit. 565 - 500 = 65 MiB, just over what one
    // entry may grow.
    std::thread grow([&] {
        std::this_thread::sleep_for(60ms);
        memory.setResidentBytes(565 * kLimitsMebibyte);
    });
    bridge.eval(QStringLiteral("for (;;) {}"), QStringLiteral("script"));
    grow.join();
    EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] Script stopped: grew memory by more than 64 MiB.")), 1);
    // Exactly one reason is reported, even though the loop would have run out of time as well.
    EXPECT_EQ(capture.logContaining(QStringLiteral("ran longer")), 0);
    EXPECT_TRUE(bridge.isDisposed());
}

// The resident size changes between callbacks, so no single entry grows at all and the 64 MiB
// limit stays out of play. What is compared is the distance from the 500 MiB found when the bridge
// was made.
TEST(SvgJsLimits, GrowthSinceTheBridgeWasMadeStopsItAfterACollection)
{
    SvgJsMessageCapture capture;
    MkFakeResidentMemory memory(500 * kLimitsMebibyte);
    MkManualClock clock;
    MkManualTimerFactory timers(clock);
    SvgJsBridge::Services services;
    services.memory = &memory;
    services.timers = &timers;
    const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    SvgJsBridge bridge({}, document, {}, {}, services);
    bridge.eval(svgJsWithSetter(QStringLiteral("var n = 0; setInterval(function () { set('n', ++n); }, 16);")),
                QStringLiteral("script"));
    memory.setResidentBytes(620 * kLimitsMebibyte); // 120 MiB more: allowed
    std::this_thread::sleep_for(150ms);             // the watchdog reads it
    timers.advance(16ms);
    EXPECT_FALSE(bridge.isDisposed());
    // 629 - 500 = 129 MiB, one more than the bridge may grow.
    memory.setResidentBytes(629 * kLimitsMebibyte);
    std::this_thread::sleep_for(150ms);
    timers.advance(16ms);
    EXPECT_TRUE(bridge.isDisposed());
    EXPECT_EQ(capture.logCount(
                  QStringLiteral("SVG/JS [fire:interval_1] Script stopped: grew memory by more than 128 MiB.")),
              1);
    // The second callback had already written its count when the bridge was stopped.
    EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("n")), u"2");
}

// Drives the watchdog without any engine. arm() starts an entry with a time and a growth limit and
// returns its id; disarm() ends that entry and tells why it was interrupted, if it was.
TEST(SvgJsLimits, AnInterruptBelongsToItsEntryAndNeverReachesALaterOne)
{
    MkFakeResidentMemory memory(100);
    std::atomic<int> interrupts{0};
    std::atomic<int> clears{0};
    // The callback gets true to raise an interrupt and false to take it back. It may be called
    // from the watching thread, hence the atomics, which are declared first so that they outlive
    // the watchdog.
    SvgJsWatchdog watchdog(memory, 2ms, [&](bool on) { (on ? interrupts : clears) += 1; });

    const quint64 first = watchdog.arm(5ms, 64 * kLimitsMebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return interrupts.load() == 1; }, 2000));
    std::this_thread::sleep_for(20ms); // it is not interrupted twice
    EXPECT_EQ(interrupts.load(), 1);
    EXPECT_EQ(watchdog.disarm(first), SvgJsWatchdog::Reason::time);
    // The interrupt has been taken back by the time disarm() returns, so the next entry does not
    // start under it.
    EXPECT_EQ(clears.load(), 1);

    const quint64 second = watchdog.arm(1000ms, 64 * kLimitsMebibyte);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watchdog.disarm(second), SvgJsWatchdog::Reason::none);
    // An id that is already finished gives no reason, so a late or repeated disarm cannot pick up
    // the outcome of another entry.
    EXPECT_EQ(watchdog.disarm(first), SvgJsWatchdog::Reason::none);
    EXPECT_EQ(interrupts.load(), 1);

    // With 10 s on the clock, growth alone can end this entry. The pause spans several readings at
    // the old size before the size rises by 65 MiB.
    const quint64 third = watchdog.arm(10s, 64 * kLimitsMebibyte);
    std::this_thread::sleep_for(20ms);
    memory.setResidentBytes(100 + 65 * kLimitsMebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return interrupts.load() == 2; }, 2000));
    EXPECT_EQ(watchdog.disarm(third), SvgJsWatchdog::Reason::memory);
}

// One watchdog is interrupted and destroyed while the entry of the other runs on. That must
// neither disturb the running entry nor end the watching it still depends on.
TEST(SvgJsLimits, WatchdogsSharingTheirThreadInterruptOnlyTheirOwnEntries)
{
    MkFakeResidentMemory memory(100);
    std::atomic<int> slowInterrupts{0};
    std::atomic<int> quickInterrupts{0};
    SvgJsWatchdog slow(memory, 2ms, [&](bool on) { slowInterrupts += on ? 1 : 0; });
    const quint64 slowEntry = slow.arm(10s, 64 * kLimitsMebibyte);
    {
        SvgJsWatchdog quick(memory, 2ms, [&](bool on) { quickInterrupts += on ? 1 : 0; });
        const quint64 quickEntry = quick.arm(5ms, 64 * kLimitsMebibyte);
        ASSERT_TRUE(QTest::qWaitFor([&] { return quickInterrupts.load() == 1; }, 2000));
        EXPECT_EQ(quick.disarm(quickEntry), SvgJsWatchdog::Reason::time);
        // Gone while the other entry still runs.
    }
    std::this_thread::sleep_for(20ms);
    // About ten readings have passed since the quick one went, and the slow entry has met neither
    // of its limits.
    EXPECT_EQ(slowInterrupts.load(), 0);
    // The remaining watchdog still reads its memory and stops its entry on growth.
    memory.setResidentBytes(100 + 65 * kLimitsMebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowInterrupts.load() == 1; }, 2000));
    EXPECT_EQ(slow.disarm(slowEntry), SvgJsWatchdog::Reason::memory);
    // The destroyed watchdog's callback was not called again when the memory grew.
    EXPECT_EQ(quickInterrupts.load(), 1);
}

namespace {

// Counts the readings taken on threads other than the one that made it.
class SvgJsReadCountingMemory : public MkResidentMemory
{
public:
    // The size never changes, so an entry watched through this can be stopped for time alone. The
    // method is const, which is why the counter is mutable, and it is atomic because different
    // threads may read.
    qint64 residentBytes() const override
    {
        if (std::this_thread::get_id() != m_owner) {
            m_foreignReads += 1;
        }
        return 100;
    }
    int foreignReads() const { return m_foreignReads.load(); }

private:
    // Taken at construction, so the object has to be made on the thread that arms the watchdog.
    const std::thread::id m_owner = std::this_thread::get_id();
    mutable std::atomic<int> m_foreignReads{0};
};

} // namespace

TEST(SvgJsLimits, EntriesShorterThanTheReadingIntervalNeverRunTheWatchingThread)
{
    SvgJsReadCountingMemory memory;
    std::atomic<int> interrupts{0};
    {
        // Ten entries of about 2 ms with gaps of 5 ms take some 70 ms in all, far less than the
        // 1000 ms until a reading is due. Short callbacks therefore cost no wake-up of the
        // watching thread.
        SvgJsWatchdog watchdog(memory, 1000ms, [&](bool on) { interrupts += on ? 1 : 0; });
        for (int i = 0; i < 10; ++i) {
            const quint64 entry = watchdog.arm(10s, 64 * kLimitsMebibyte);
            std::this_thread::sleep_for(2ms);
            EXPECT_EQ(watchdog.disarm(entry), SvgJsWatchdog::Reason::none);
            std::this_thread::sleep_for(5ms);
        }
    }
    // Gone before its first reading was due: nothing is read later either.
    std::this_thread::sleep_for(1200ms);
    // The wait above is longer than the reading interval, so a reading still scheduled for the
    // destroyed watchdog would have shown by now.
    EXPECT_EQ(memory.foreignReads(), 0);

    // An entry that outlasts the interval is read, and one past its deadline is stopped.
    SvgJsWatchdog watchdog(memory, 20ms, [&](bool on) { interrupts += on ? 1 : 0; });
    // 200 ms at one reading every 20 ms leaves room for several readings before the deadline.
    const quint64 entry = watchdog.arm(200ms, 64 * kLimitsMebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return interrupts.load() == 1; }, 2000));
    EXPECT_EQ(watchdog.disarm(entry), SvgJsWatchdog::Reason::time);
    EXPECT_GT(memory.foreignReads(), 0);
}
