#include "ui/mermaid/mk_pictavia_svg_picture_factory.h"

#include "editor/mk_editor/view/layout/mk_fake_mermaid_render_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QCoro::Task<QString> pictaviaPreviewDataRoot()
{
    co_return QStringLiteral("/data");
}

// A flowchart as mermaid draws it with SVG labels: a node box, an edge with an arrowhead marker
// and a text label, 200 x 100.
const QString kFlowchartSvg = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
    "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\""
    " markerHeight=\"8\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#003300\"/></marker></defs>"
    "<rect x=\"10\" y=\"10\" width=\"80\" height=\"40\" fill=\"#112233\"/>"
    "<path d=\"M90,30 L140,30\" stroke=\"#003300\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>"
    "<text x=\"120\" y=\"85\" font-size=\"24\" fill=\"#cc0000\">Ship</text></svg>");

struct PictaviaPreviewFixture
{
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    std::shared_ptr<MkFakeMermaidRenderHost::Record> record =
        std::make_shared<MkFakeMermaidRenderHost::Record>();
    std::unique_ptr<MkMermaidRenderEngine> engine;
    MkNodeBuildContext context;
    std::shared_ptr<MermaidDiagramPreview> preview = std::make_shared<MermaidDiagramPreview>();

    PictaviaPreviewFixture()
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = MkFakeMermaidRenderHost::factory(record);
        dependencies.timers = &timers;
        dependencies.localDataRoot = pictaviaPreviewDataRoot;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
        auto scope = std::make_shared<MermaidRenderScope>();
        scope->engine = [this] { return engine.get(); };
        scope->svgPictures = &MkPictaviaSvgPictureFactory::instance();
        context.mermaidRenderScope = scope;
        engine->render(MkBrightness::light, QStringLiteral("graph warmup"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return bool(record->handlers.engineReady); }, 5000));
        record->handlers.engineReady();
        answer(QStringLiteral("<svg/>"), 10);
        preview->configure(QStringLiteral("graph LR\n A-->B"), [] {}, [] { return nullptr; }, context);
    }

    int lastRequestId() const
    {
        return MkFakeMermaidRenderHost::requestObject(record->requests.last())
            .value(QStringLiteral("id"))
            .toInt();
    }

    void answer(const QString &svg, double height)
    {
        record->handlers.renderResult({QVariantMap{
            {QStringLiteral("id"), lastRequestId()}, {QStringLiteral("svg"), svg}, {QStringLiteral("height"), height}}});
    }

    QImage painted()
    {
        const QSizeF size = preview->layout(MkBoxConstraints::loose(QSizeF(600, 10000)));
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        preview->paint(painter, {});
        painter.end();
        return image;
    }
};

int pixelsNear(const QImage &image, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(colour)) + std::abs(qGreen(pixel) - qGreen(colour))
                    + std::abs(qBlue(pixel) - qBlue(colour))
                <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace

TEST(PictaviaSvgPictureFactory, PreviewDrawsBoxesArrowheadsAndLabelsOnceThePictureResolves)
{
    PictaviaPreviewFixture fixture;
    fixture.answer(kFlowchartSvg, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.preview->result().has_value(); }, 5000));
    EXPECT_EQ(fixture.preview->boxHeight(), 160) << "100 + 32, at least the minimum";
    // The still picture is checked through the event loop first; its box shows the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.painted().pixel(250, 55) == 0xFF112233u; }, 5000));
    const QImage image = fixture.painted();
    ASSERT_EQ(image.size(), QSize(600, 160));
    // 200 x 100 at its own size, centred in 600 x 160: from (200, 30) to (400, 130).
    EXPECT_EQ(image.pixel(205, 55), MermaidDiagramPreview::kBackground);
    EXPECT_EQ(image.pixel(215, 45), 0xFF112233u);
    EXPECT_EQ(image.pixel(320, 60), 0xFF003300u) << "the edge";
    // The arrowhead is wider than the edge: 16 across at its base, ending at (340, 60).
    EXPECT_GT(pixelsNear(image.copy(330, 56, 1, 1), 0xFF003300u, 40), 0) << "its arrowhead";
    EXPECT_EQ(image.pixel(320, 56), MermaidDiagramPreview::kBackground);
    EXPECT_GT(pixelsNear(image.copy(318, 84, 82, 46), 0xFFCC0000u, 60), 20) << "the label's glyphs";
    EXPECT_EQ(pixelsNear(image.copy(0, 0, 200, 160), 0xFFCC0000u, 60), 0);
}

TEST(PictaviaSvgPictureFactory, APictureCallsForItsRepaintWhenItResolves)
{
    const std::shared_ptr<MkSvgPicture> picture = MkPictaviaSvgPictureFactory::instance().parse(kFlowchartSvg);
    int repaints = 0;
    picture->setRepaintCallback([&] { ++repaints; });
    EXPECT_TRUE(picture->isValid());
    EXPECT_TRUE(picture->intrinsicSize().isEmpty()) << "still being checked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return repaints > 0; }, 5000));
    EXPECT_EQ(picture->intrinsicSize(), QSizeF(200, 100));

    const std::shared_ptr<MkSvgPicture> broken =
        MkPictaviaSvgPictureFactory::instance().parse(QStringLiteral("<svg><g></svg>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !broken->isValid(); }, 5000));
}

TEST(PictaviaSvgPictureFactory, ASyntaxErrorStillShowsTheErrorBox)
{
    PictaviaPreviewFixture fixture;
    fixture.record->handlers.renderError({QVariantMap{{QStringLiteral("id"), fixture.lastRequestId()},
                                                      {QStringLiteral("message"), QStringLiteral("Parse error")}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.preview->result().has_value(); }, 5000));
    const QImage image = fixture.painted();
    EXPECT_EQ(image.size(), QSize(600, 160));
    EXPECT_EQ(image.pixel(0, 0), MermaidDiagramPreview::kErrorBorder);
    EXPECT_EQ(image.pixel(5, 5), MermaidDiagramPreview::kErrorBackground);
}

// An animated picture plays only while it is being painted: before its first paint and once it
// has gone unpainted for a while (scrolled off screen) it asks for no frames.
TEST(PictaviaSvgPictureFactory, AnAnimatedPictureOffScreenAsksForNoFrames)
{
    MkManualFrameScheduler frames;
    MkFrameScheduler::install(&frames);
    const auto restore = qScopeGuard([] { MkFrameScheduler::install(nullptr); });
    const std::shared_ptr<MkSvgPicture> picture = MkPictaviaSvgPictureFactory::instance().parse(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\"><rect width=\"20\" height=\"20\" "
        "fill=\"red\"><animate attributeName=\"x\" from=\"0\" to=\"80\" dur=\"1s\" repeatCount=\"indefinite\"/>"
        "</rect></svg>"));
    int repaints = 0;
    picture->setRepaintCallback([&] { ++repaints; });
    ASSERT_TRUE(picture->isValid());
    const auto framesAsked = [&] {
        const int before = frames.frameRequests();
        for (int frame = 0; frame < 5; ++frame) {
            frames.pumpFrame();
            QTest::qWait(5);
        }
        return frames.frameRequests() - before;
    };
    EXPECT_EQ(framesAsked(), 0) << "never painted";

    QImage image(100, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    picture->paint(painter, QRectF(0, 0, 100, 50));
    EXPECT_GT(framesAsked(), 0) << "painted, so shown";

    QTest::qWait(400);
    frames.pumpFrame();
    EXPECT_EQ(framesAsked(), 0) << "unpainted for a while";
    picture->paint(painter, QRectF(0, 0, 100, 50));
    EXPECT_GT(framesAsked(), 0) << "shown again";
}
