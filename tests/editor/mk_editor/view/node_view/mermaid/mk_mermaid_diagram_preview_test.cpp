/*
 * Drives a Mermaid diagram preview through a real render engine whose page host is a fake, so each
 * test decides when the engine is ready and what it answers. A configured source becomes a
 * recorded request, the test answers it by its index in that record, and the preview swaps its
 * placeholder for the picture or error. Answers are handed over through the event loop, so tests
 * wait for a result before they look at sizes or pixels. Indexes depend on the order of calls:
 * after a warm-up the preview's first request is number 1, without one it is number 0.
 */
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"

#include "editor/mk_editor/view/layout/mk_fake_mermaid_render_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Being a coroutine, it matches the engine's asynchronous lookup of the data folder while still
// giving a fixed path.
QCoro::Task<QString> previewDataRoot()
{
    co_return QStringLiteral("/data");
}

// Placeholder of 600 x 48. Its height is below the 160 minimum of a result box, so a laid-out size
// alone tells which of the two is showing.
class FixedBox : public MkRenderBox
{
protected:
    void performLayout() override { setSize(constraints().constrain(QSizeF(600, 48))); }
};

// Owns the engine, the fake host's record and one preview. Callbacks capture its address, so it
// must stay in place while they can run. Member order matters: the engine holds a plain pointer to
// the timers, and being declared after them it is destroyed first.
struct PreviewFixture
{
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    // Shared with the fake host: requests fills up as the engine asks, and handlers are the
    // callbacks through which a test plays the page's part.
    std::shared_ptr<MkFakeMermaidRenderHost::Record> record =
        std::make_shared<MkFakeMermaidRenderHost::Record>();
    std::unique_ptr<MkMermaidRenderEngine> engine;
    MkNodeBuildContext context;
    std::shared_ptr<MermaidDiagramPreview> preview = std::make_shared<MermaidDiagramPreview>();
    int taps = 0;
    int placeholdersBuilt = 0;

    PreviewFixture()
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = MkFakeMermaidRenderHost::factory(record);
        dependencies.timers = &timers;
        dependencies.localDataRoot = previewDataRoot;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
        auto scope = std::make_shared<MermaidRenderScope>();
        // The scope looks the engine up on demand through this callback instead of holding it.
        scope->engine = [this] { return engine.get(); };
        context.mermaidRenderScope = scope;
    }

    // Calling this again on the same preview acts like a rebuild of the editor tree with a new
    // source or an altered context.
    void configure(const QString &source)
    {
        preview->configure(
            source, [this] { ++taps; },
            [this] {
                ++placeholdersBuilt;
                return std::make_shared<FixedBox>();
            },
            context);
    }

    // Makes the engine's page ready by rendering a diagram nobody shows.
    void makeEngineReady()
    {
        // This render takes request index 0, which is why tests that call this helper answer their
        // own diagram at index 1.
        engine->render(MkBrightness::light, QStringLiteral("graph warmup"));
        // The ready handler is set only once the engine has started its host, so it must be waited
        // for before it can be called. A failed assertion leaves just this helper, not the calling
        // test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return bool(record->handlers.engineReady); }, 5000));
        record->handlers.engineReady();
        answer(0, QStringLiteral("<svg/>"), 10);
    }

    int lastRequestId() const
    {
        return MkFakeMermaidRenderHost::requestObject(record->requests.last())
            .value(QStringLiteral("id"))
            .toInt();
    }

    // Reads the id out of the recorded request so that the engine can match the answer to it. The
    // index must already exist in the record. Without a height the key is left out of the map
    // altogether, which is how the no-height case is played.
    void answer(int index, const QString &svg, std::optional<double> height)
    {
        const int id = MkFakeMermaidRenderHost::requestObject(record->requests.at(index))
                           .value(QStringLiteral("id"))
                           .toInt();
        QVariantMap map{{QStringLiteral("id"), id}, {QStringLiteral("svg"), svg}};
        if (height) {
            map.insert(QStringLiteral("height"), *height);
        }
        record->handlers.renderResult({map});
    }

    // An error counts as a result too, so this also serves the error test. Once a result is there
    // it returns at once, so it cannot tell a newer picture from an older one.
    bool waitForResult()
    {
        return QTest::qWaitFor([this] { return preview->result().has_value(); }, 5000);
    }

    // The height limit of 10000 lies far above the tallest box, so the height returned is the
    // preview's own choice.
    QSizeF laidOut()
    {
        return preview->layout(MkBoxConstraints::loose(QSizeF(600, 10000)));
    }
};

const QString kDiagramSvg = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\">"
    "<rect width=\"100\" height=\"50\" fill=\"#112233\"/></svg>");

} // namespace

// The box is the diagram's height plus 32, kept between 160 and 720: 50 gives 82 and is raised to
// 160, 300 gives 332, and 1000 gives 1032 and is cut to 720. With no height reported it is 240.
TEST(MermaidDiagramPreviewTest, BoxHeightFollowsTheDiagramWithinItsBounds)
{
    const struct {
        std::optional<double> height;
        double box;
    } cases[] = {{50, 160}, {300, 332}, {1000, 720}, {std::nullopt, 240}};
    for (const auto &testCase : cases) {
        // A fresh fixture for each case keeps the diagram's request at index 1.
        PreviewFixture fixture;
        fixture.makeEngineReady();
        fixture.configure(QStringLiteral("graph TD\n A-->B"));
        EXPECT_EQ(fixture.laidOut(), QSizeF(600, 48)) << "the placeholder until the answer";
        fixture.answer(1, kDiagramSvg, testCase.height);
        ASSERT_TRUE(fixture.waitForResult());
        EXPECT_EQ(fixture.preview->boxHeight(), testCase.box);
        EXPECT_EQ(fixture.laidOut(), QSizeF(600, testCase.box));
        EXPECT_FALSE(fixture.preview->placeholder());
    }
}

// A theme change draws a shown diagram again in the new page's colours; the old picture stays
// until the new one is there.
TEST(MermaidDiagramPreviewTest, ANewThemeDrawsTheDiagramAgainForItsPage)
{
    PreviewFixture fixture;
    fixture.makeEngineReady();
    const QString source = QStringLiteral("graph TD\n A-->B");
    fixture.configure(source);
    fixture.answer(1, kDiagramSvg, 50);
    ASSERT_TRUE(fixture.waitForResult());
    // Baseline for the checks below, which compare counts instead of fixed numbers.
    const qsizetype asked = fixture.record->requests.size();

    // The same page asks for nothing.
    fixture.configure(source);
    EXPECT_EQ(fixture.record->requests.size(), asked);

    // Only the brightness changes here; the source stays the same, so a new request can come from
    // the theme alone.
    fixture.context.colorScheme.brightness = MkBrightness::dark;
    fixture.configure(source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.record->requests.size() > asked; }, 5000));
    const QJsonObject request =
        MkFakeMermaidRenderHost::requestObject(fixture.record->requests.last());
    EXPECT_EQ(request.value(QStringLiteral("source")).toString(), source);
    EXPECT_TRUE(QJsonDocument(request).toJson().contains("#24272D")) << "the dark colours";
    EXPECT_TRUE(fixture.preview->result().has_value()) << "the old picture stays meanwhile";
    EXPECT_FALSE(fixture.preview->placeholder());

    // The dark page's box is the dark code block's, under the diagram's light ink.
    fixture.context.colors = AppColors::black();
    fixture.configure(source);
    // The newest request is the last one, whatever the count. The old result is still set, so
    // there is nothing to wait for, and either picture has a height of 50 and gives the same 160
    // box.
    fixture.answer(int(fixture.record->requests.size()) - 1, kDiagramSvg, 50);
    const QSizeF size = fixture.laidOut();
    QImage image(size.toSize(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    fixture.preview->paint(painter, {});
    painter.end();
    // The 2:1 picture fitted into 600 x 160 is 320 x 160 and starts at x 140, so this pixel shows
    // the box and not the diagram.
    EXPECT_EQ(image.pixel(5, 5), AppColors::black().codeBlockBackground);
}

TEST(MermaidDiagramPreviewTest, PictureIsFittedAndCentredOnTheBackground)
{
    PreviewFixture fixture;
    fixture.makeEngineReady();
    fixture.configure(QStringLiteral("graph LR\n A-->B"));
    fixture.answer(1, QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 50 100\">"
                                     "<rect width=\"50\" height=\"100\" fill=\"#112233\"/></svg>"),
                   300);
    ASSERT_TRUE(fixture.waitForResult());
    const QSizeF size = fixture.laidOut();
    // The scale is the smaller of 600/50 = 12 and 332/100 = 3.32, so height is the limit and the
    // spare room is at the sides.
    ASSERT_EQ(size, QSizeF(600, 332));
    QImage image(size.toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fixture.preview->paint(painter, {});
    painter.end();
    // 50 x 100 fitted into 600 x 332 is 166 x 332, centred: x from 217 to 383.
    EXPECT_EQ(image.pixel(300, 166), 0xFF112233u);
    // Three pixels inside the left edge and near the top: the picture fills the full height of the
    // box with no margin.
    EXPECT_EQ(image.pixel(220, 5), 0xFF112233u);
    // Seven pixels outside the picture on the left, and on the right in the next check.
    EXPECT_EQ(image.pixel(210, 166), MermaidDiagramPreview::kBackground);
    EXPECT_EQ(image.pixel(390, 166), MermaidDiagramPreview::kBackground);
}

TEST(MermaidDiagramPreviewTest, ErrorShowsInItsBoxAtTheMinimumHeight)
{
    PreviewFixture fixture;
    fixture.makeEngineReady();
    fixture.configure(QStringLiteral("graph ??"));
    // The message carries %1 and braces, which text formatting could take for placeholders.
    fixture.record->handlers.renderError(
        {QVariantMap{{QStringLiteral("id"), fixture.lastRequestId()},
                     {QStringLiteral("message"), QStringLiteral("Parse error on line 1 %1 {x}")}}});
    ASSERT_TRUE(fixture.waitForResult());
    EXPECT_EQ(fixture.preview->boxHeight(), 160);
    const QSizeF size = fixture.laidOut();
    EXPECT_EQ(size, QSizeF(600, 160));
    QImage image(size.toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fixture.preview->paint(painter, {});
    painter.end();
    EXPECT_EQ(image.pixel(0, 0), MermaidDiagramPreview::kErrorBorder);
    // Column 599 is the last one, so the error box spans the full width.
    EXPECT_EQ(image.pixel(599, 20), MermaidDiagramPreview::kErrorBorder);
    EXPECT_EQ(image.pixel(5, 5), MermaidDiagramPreview::kErrorBackground);
    // Near the bottom the plain background shows again: the error box ends above this point and
    // does not fill the 160.
    EXPECT_EQ(image.pixel(300, 150), MermaidDiagramPreview::kBackground);
    // Some glyph pixel is drawn in the error colour itself.
    int darkest = 255 * 3;
    for (int y = 8; y < 40; ++y) {
        for (int x = 10; x < 300; ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y));
            const QColor text = QColor::fromRgba(MermaidDiagramPreview::kErrorText);
            // Sums the differences of the three channels and keeps the smallest, so a value of 0
            // means a pixel exactly in the error text colour.
            darkest = std::min(darkest, std::abs(pixel.red() - text.red())
                                            + std::abs(pixel.green() - text.green())
                                            + std::abs(pixel.blue() - text.blue()));
        }
    }
    // Glyph edges are blended with the background, so a close match is accepted.
    EXPECT_LT(darkest, 40);
}

// The engine has one request out at a time, and each answer releases the next. The preview counts
// its configured versions and drops an answer that belongs to an earlier one.
TEST(MermaidDiagramPreviewTest, WhileTypingOnlyTheNewestAnswerShows)
{
    PreviewFixture fixture;
    fixture.makeEngineReady();
    fixture.configure(QStringLiteral("graph A"));
    fixture.configure(QStringLiteral("graph AB"));
    fixture.configure(QStringLiteral("graph ABC"));
    EXPECT_EQ(fixture.preview->renderGeneration(), 3);
    ASSERT_EQ(fixture.record->requests.size(), 2) << "the warm-up and the first version";
    fixture.answer(1, QStringLiteral("<svg>A</svg>"), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.record->requests.size() == 3; }, 5000));
    fixture.answer(2, QStringLiteral("<svg>AB</svg>"), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.record->requests.size() == 4; }, 5000));
    // Gives the second answer its chance to arrive, so the missing result shows that it was
    // dropped and not merely late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.preview->result()) << "older answers are dropped";
    fixture.answer(3, QStringLiteral("<svg>ABC</svg>"), 10);
    ASSERT_TRUE(fixture.waitForResult());
    EXPECT_EQ(std::get<MkMermaidSvgResult>(*fixture.preview->result()).svg, QStringLiteral("<svg>ABC</svg>"));
    // The same source again asks for nothing.
    fixture.configure(QStringLiteral("graph ABC"));
    EXPECT_EQ(fixture.preview->renderGeneration(), 3);
    EXPECT_TRUE(fixture.preview->result());
}

// There is no warm-up here, so the first render also has to start the engine, and that start is
// held back until a frame has been pumped.
TEST(MermaidDiagramPreviewTest, RenderAskedBeforeTheEngineIsReadyStartsAfterTheNextFrame)
{
    MkManualFrameScheduler frames;
    // Installed before the fixture, and so removed only after the preview is gone.
    MkScopedFrameScheduler installed(frames);
    PreviewFixture fixture;
    fixture.configure(QStringLiteral("graph TD\n A-->B"));
    // Runs whatever is already queued, so that a start not tied to the frame would show up in the
    // next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.record->handlers.engineReady) << "the engine is not asked before the frame";
    EXPECT_TRUE(frames.isFrameRequested());
    frames.pumpFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(fixture.record->handlers.engineReady); }, 5000));
    fixture.record->handlers.engineReady();
    ASSERT_EQ(fixture.record->requests.size(), 1);
    fixture.answer(0, kDiagramSvg, 200);
    ASSERT_TRUE(fixture.waitForResult());
    EXPECT_EQ(fixture.preview->boxHeight(), 232);
}

// Both sources are configured before the frame. When it comes, the first is already out of date
// and never reaches the page; only the second makes a request.
TEST(MermaidDiagramPreviewTest, StaleAfterFrameStartIsDropped)
{
    MkManualFrameScheduler frames;
    MkScopedFrameScheduler installed(frames);
    PreviewFixture fixture;
    fixture.configure(QStringLiteral("graph one"));
    fixture.configure(QStringLiteral("graph two"));
    frames.pumpFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(fixture.record->handlers.engineReady); }, 5000));
    fixture.record->handlers.engineReady();
    ASSERT_EQ(fixture.record->requests.size(), 1);
    EXPECT_EQ(MkFakeMermaidRenderHost::requestObject(fixture.record->requests.first())
                  .value(QStringLiteral("source"))
                  .toString(),
              QStringLiteral("graph two"));
}

TEST(MermaidDiagramPreviewTest, TapCallsTheTapActionAndBlankSourceAsksNothing)
{
    PreviewFixture fixture;
    fixture.configure(QStringLiteral("   \n  "));
    // Whitespace alone does not count as a version to render, so the generation stays at 0.
    EXPECT_EQ(fixture.preview->renderGeneration(), 0);
    fixture.laidOut();
    MkPointerEvent release;
    // A left-button release without a press before it is enough to run the tap action.
    release.type = QEvent::MouseButtonRelease;
    release.button = Qt::LeftButton;
    release.localPosition = QPointF(10, 10);
    fixture.preview->handlePointerEvent(release);
    EXPECT_EQ(fixture.taps, 1);
}

// A default build context carries no render scope, and configuring with it throws at once instead
// of leaving a placeholder. Another exception type would escape the catch and fail the test.
TEST(MermaidDiagramPreviewTest, MissingScopeIsAStateError)
{
    auto preview = std::make_shared<MermaidDiagramPreview>();
    try {
        preview->configure(QStringLiteral("graph TD"), {}, {}, MkNodeBuildContext());
        FAIL() << "no error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No MermaidRenderScope found in the editor tree."));
    }
}
