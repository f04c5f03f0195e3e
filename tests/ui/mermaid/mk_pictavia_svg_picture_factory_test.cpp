/*
 * Checks SVG pictures both on their own and inside a mermaid preview, by painting into an image
 * and comparing pixels. A fake render host takes the place of the page that runs mermaid: the
 * fixture brings the engine up, then each test answers the preview's request with SVG text or an
 * error. Pictures resolve through the event loop after they are parsed, so the tests repaint until
 * the expected pixels appear and only then make their detailed checks. Most coordinates follow
 * from one layout, a 200 x 100 picture centred in a 600 x 160 box.
 */
#include "ui/mermaid/mk_pictavia_svg_picture_factory.h"

#include "editor/mk_editor/view/layout/mk_fake_mermaid_render_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/window/mk_frame_scheduler.h"
#include "support/mk_solid_png.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <iterator>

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

// Member order matters: the engine holds a plain pointer to the timers, which refer to the clock,
// so both are declared before it and destroyed after it. The scope's engine callback captures
// this, so a fixture has to stay where it was built.
struct PictaviaPreviewFixture
{
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    std::shared_ptr<MkFakeMermaidRenderHost::Record> record =
        std::make_shared<MkFakeMermaidRenderHost::Record>();
    std::unique_ptr<MkMermaidRenderEngine> engine;
    MkNodeBuildContext context;
    std::shared_ptr<MermaidRenderScope> scope = std::make_shared<MermaidRenderScope>();
    std::shared_ptr<MermaidDiagramPreview> preview = std::make_shared<MermaidDiagramPreview>();

    PictaviaPreviewFixture()
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = MkFakeMermaidRenderHost::factory(record);
        dependencies.timers = &timers;
        dependencies.localDataRoot = pictaviaPreviewDataRoot;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
        scope->engine = [this] { return engine.get(); };
        scope->svgPictures = &MkPictaviaSvgPictureFactory::instance();
        context.mermaidRenderScope = scope;
        // The first render makes the engine start its host. Only once the host's handlers are set
        // can the test report it ready, and the warm-up request is then answered with an empty
        // drawing so that it is out of the way before the preview is configured.
        engine->render(MkBrightness::light, QStringLiteral("graph warmup"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return bool(record->handlers.engineReady); }, 5000));
        record->handlers.engineReady();
        answer(QStringLiteral("<svg/>"), 10);
        preview->configure(QStringLiteral("graph LR\n A-->B"), [] {}, [] { return nullptr; }, context);
    }

    // Needs at least one recorded request, since last() may not be called on an empty list.
    int lastRequestId() const
    {
        return MkFakeMermaidRenderHost::requestObject(record->requests.last())
            .value(QStringLiteral("id"))
            .toInt();
    }

    // Plays the host's part by sending a result for the newest request. The id has to be the one
    // from that request, because it is what ties a result to its render.
    void answer(const QString &svg, double height)
    {
        record->handlers.renderResult({QVariantMap{
            {QStringLiteral("id"), lastRequestId()}, {QStringLiteral("svg"), svg}, {QStringLiteral("height"), height}}});
    }

    // Lays out and paints afresh on each call, so polling it shows a picture as soon as it has
    // resolved. The width is bounded at 600 and the image takes whatever size the layout returns.
    QImage painted()
    {
        const QSizeF size = preview->layout(MkBoxConstraints::loose(QSizeF(600, 10000)));
        QImage image(size.toSize(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn over it.
        image.fill(Qt::white);
        QPainter painter(&image);
        preview->paint(painter, {});
        // Painting has to end before the image is handed out, as the painter still refers to it.
        painter.end();
        return image;
    }
};

// Counts pixels whose red, green and blue differences add up to no more than the tolerance; alpha
// is ignored. Against 0xCC0000, a pixel of (192, 10, 10) differs by 12 + 10 + 10 = 32 and counts
// at a tolerance of 60. A tolerance of 0 asks for the exact colour.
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
    // Taking away the picture's corner (200, 30) gives its own coordinates: this point is (15,
    // 15), inside the box that spans 10 to 90 across and 10 to 50 down. The point before it is (5,
    // 25), just left of that box.
    EXPECT_EQ(image.pixel(215, 45), 0xFF112233u);
    EXPECT_EQ(image.pixel(320, 60), 0xFF003300u) << "the edge";
    // The arrowhead is wider than the edge: 16 across at its base, ending at (340, 60).
    EXPECT_GT(pixelsNear(image.copy(330, 56, 1, 1), 0xFF003300u, 40), 0) << "its arrowhead";
    // In the picture this is (120, 26). The edge is 2 thick around y = 30, so it covers 29 to 31,
    // and the arrowhead begins only at x = 324 in the image. A hit here would mean too thick a
    // line.
    EXPECT_EQ(image.pixel(320, 56), MermaidDiagramPreview::kBackground);
    // Glyph shapes depend on the font, so the label is checked by counting reddish pixels around
    // its place, with room for smoothed edges.
    EXPECT_GT(pixelsNear(image.copy(318, 84, 82, 46), 0xFFCC0000u, 60), 20) << "the label's glyphs";
    // The margin left of the picture has to stay free of the label's colour.
    EXPECT_EQ(pixelsNear(image.copy(0, 0, 200, 160), 0xFFCC0000u, 60), 0);
}

TEST(PictaviaSvgPictureFactory, APictureCallsForItsRepaintWhenItResolves)
{
    const std::shared_ptr<MkSvgPicture> picture = MkPictaviaSvgPictureFactory::instance().parse(kFlowchartSvg);
    int repaints = 0;
    picture->setRepaintCallback([&] { ++repaints; });
    // Until the check has finished a picture counts as valid but has no size, so isValid() alone
    // does not mean that it can be drawn.
    EXPECT_TRUE(picture->isValid());
    EXPECT_TRUE(picture->intrinsicSize().isEmpty()) << "still being checked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return repaints > 0; }, 5000));
    EXPECT_EQ(picture->intrinsicSize(), QSizeF(200, 100));

    // The group is never closed, so this is not well-formed XML. The verdict may come only after
    // parse() has returned, hence the wait.
    const std::shared_ptr<MkSvgPicture> broken =
        MkPictaviaSvgPictureFactory::instance().parse(QStringLiteral("<svg><g></svg>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !broken->isValid(); }, 5000));
}

TEST(PictaviaSvgPictureFactory, ASyntaxErrorStillShowsTheErrorBox)
{
    PictaviaPreviewFixture fixture;
    // Fails the preview's own request, the newest one, in place of answering it with a drawing.
    fixture.record->handlers.renderError({QVariantMap{{QStringLiteral("id"), fixture.lastRequestId()},
                                                      {QStringLiteral("message"), QStringLiteral("Parse error")}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.preview->result().has_value(); }, 5000));
    const QImage image = fixture.painted();
    EXPECT_EQ(image.size(), QSize(600, 160));
    // The border covers the outermost pixel, and five pixels in is already the fill.
    EXPECT_EQ(image.pixel(0, 0), MermaidDiagramPreview::kErrorBorder);
    EXPECT_EQ(image.pixel(5, 5), MermaidDiagramPreview::kErrorBackground);
}

// An animated picture plays only while it is being painted: before its first paint and once it
// has gone unpainted for a while (scrolled off screen) it asks for no frames.
TEST(PictaviaSvgPictureFactory, AnAnimatedPictureOffScreenAsksForNoFrames)
{
    MkManualFrameScheduler frames;
    MkFrameScheduler::install(&frames);
    // Runs on an early return from a failed assertion too. Being declared after the scheduler and
    // before the picture, it takes the scheduler out once the picture is gone and before the
    // scheduler itself is destroyed.
    const auto restore = qScopeGuard([] { MkFrameScheduler::install(nullptr); });
    const std::shared_ptr<MkSvgPicture> picture = MkPictaviaSvgPictureFactory::instance().parse(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\"><rect width=\"20\" height=\"20\" "
        "fill=\"red\"><animate attributeName=\"x\" from=\"0\" to=\"80\" dur=\"1s\" repeatCount=\"indefinite\"/>"
        "</rect></svg>"));
    int repaints = 0;
    picture->setRepaintCallback([&] { ++repaints; });
    ASSERT_TRUE(picture->isValid());
    // Serves five frames and returns how many new ones were asked for meanwhile. The scheduler's
    // counter keeps growing, so only the difference says whether the animation is running now; the
    // short waits let real time and queued events move on between frames.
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

    // Real time passes here without a paint. The single frame after it serves a request left over
    // from the last count, so that the picture can notice it has gone unpainted before counting
    // starts again.
    QTest::qWait(400);
    frames.pumpFrame();
    EXPECT_EQ(framesAsked(), 0) << "unpainted for a while";
    picture->paint(painter, QRectF(0, 0, 100, 50));
    EXPECT_GT(framesAsked(), 0) << "shown again";
}

// A diagram whose drawing stops at a bound (dashes that cannot finish) shows words saying so in
// place of the part that was drawn; a plain one shows no such words.
TEST(PictaviaSvgPictureFactory, ADiagramTooComplexToDrawSaysSoInsteadOfShowingAPart)
{
    // The extra element is added to a drawing that is otherwise the same, so it alone decides the
    // outcome.
    struct Case
    {
        const char *name;
        const char *extra;
        bool tooComplex;
    };
    const Case cases[] = {
        {"dashes that cannot finish",
         "<path d=\"M0 70 H1e18\" stroke=\"black\" stroke-dasharray=\"1e17 5\"/>", true},
        {"plain dashes", "<path d=\"M0 70 H100\" stroke=\"black\" stroke-dasharray=\"5 5\"/>", false},
    };
    for (const Case &entry : cases) {
        PictaviaPreviewFixture fixture;
        int asked = 0;
        // The count shows whether the words were asked for at all, which a drawing that finishes
        // should not cause.
        fixture.scope->tooComplexText = [&asked] {
            ++asked;
            return QStringLiteral("Zu komplex");
        };
        fixture.answer(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
                                      "<rect x=\"10\" y=\"10\" width=\"80\" height=\"40\" fill=\"#112233\"/>%1</svg>")
                           .arg(QString::fromUtf8(entry.extra)),
                       100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.preview->result().has_value(); }, 5000)) << entry.name;
        // Once the still picture is checked, a paint either draws its box or finds it cut short.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Either outcome ends the wait, so a wrong one fails the matching expectation
                // below and not as a timeout.
                const QImage image = fixture.painted();
                return image.pixel(215, 45) == 0xFF112233u || image.pixel(0, 0) == MermaidDiagramPreview::kErrorBorder;
            },
            5000))
            << entry.name;
        const QImage image = fixture.painted();
        if (entry.tooComplex) {
            EXPECT_EQ(image.pixel(0, 0), MermaidDiagramPreview::kErrorBorder) << entry.name;
            EXPECT_EQ(image.pixel(5, 5), MermaidDiagramPreview::kErrorBackground) << entry.name;
            EXPECT_EQ(image.pixel(215, 130), MermaidDiagramPreview::kBackground) << "no part of the picture";
            // The box comes before the dashes in the drawing and could be drawn by itself, so not
            // one pixel of its exact colour may remain.
            EXPECT_EQ(pixelsNear(image, 0xFF112233u, 0), 0) << entry.name;
            EXPECT_GT(asked, 0) << "the words come from the window's language";
        } else {
            EXPECT_EQ(image.pixel(215, 45), 0xFF112233u) << entry.name;
            EXPECT_EQ(image.pixel(0, 0), MermaidDiagramPreview::kBackground) << entry.name;
            EXPECT_EQ(asked, 0) << entry.name;
        }
    }
}

// A diagram's images are read from the open note's own folder, by relative paths or file
// addresses, and from nowhere else: outside it, and without a folder, an image keeps its empty
// box.
TEST(PictaviaSvgPictureFactory, DiagramImagesComeFromTheNotesFolderAndNowhereElse)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    ASSERT_TRUE(top.mkpath(QStringLiteral("note/pictures")));
    const QByteArray orange = mkSolidPngBytes(4, 4, QColor(255, 128, 0));
    // All three files hold the same bytes, so only where they lie can decide whether they are
    // shown.
    for (const char *name : {"note/inside.png", "note/pictures/deeper.png", "outside.png"}) {
        QFile file(top.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(orange);
    }
    const auto fileHref = [&](const char *name) {
        return QUrl::fromLocalFile(top.filePath(QString::fromUtf8(name))).toString();
    };
    struct Place
    {
        QString href;
        bool inTheNote;
    };
    // One image each, 20 wide, side by side; the last is data, drawn from any note.
    const Place places[] = {
        {QStringLiteral("inside.png"), true},
        {QStringLiteral("pictures/deeper.png"), true},
        {fileHref("note/inside.png"), true},
        {QStringLiteral("../outside.png"), false},
        {fileHref("outside.png"), false},
    };
    QString images;
    for (qsizetype index = 0; index < qsizetype(std::size(places)); ++index) {
        // The images start at 0, 30, 60, 90 and 120, which leaves gaps of 10 between them.
        images += QStringLiteral("<image x=\"%1\" width=\"20\" height=\"20\" href=\"%2\"/>")
                      .arg(index * 30)
                      .arg(places[index].href);
    }
    images += QStringLiteral("<image x=\"170\" width=\"20\" height=\"20\" href=\"data:image/png;base64,%1\"/>")
                  .arg(QString::fromLatin1(orange.toBase64()));
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">%1</svg>")
                            .arg(images);
    // Without a folder even the images inside the note have to stay empty, while the embedded one
    // still shows.
    for (const bool withFolder : {true, false}) {
        PictaviaPreviewFixture fixture;
        if (withFolder) {
            fixture.scope->imageFolder = [&] { return top.filePath(QStringLiteral("note")); };
        }
        fixture.answer(svg, 100);
        // The picture sits at (200, 30), each image 30 to the right of the one before.
        const auto orangeAt = [](const QImage &image, int x) {
            // Samples a 10 x 10 square lying wholly inside a 20 x 20 image, five pixels in from
            // its corner; all 100 pixels have to be orange. For the second image x is 205 + 30 =
            // 235, inside its span of 230 to 250.
            return pixelsNear(image.copy(x, 35, 10, 10), 0xFFFF8000u, 12) == 100;
        };
        const auto allShouldBeShownAre = [&] {
            const QImage image = fixture.painted();
            // The embedded image sits at 170, so its sample starts at 200 + 170 + 5 = 375. It is
            // needed in both rounds and is the only one waited for when there is no folder.
            bool shown = orangeAt(image, 375);
            for (qsizetype index = 0; index < qsizetype(std::size(places)); ++index) {
                shown = shown && (!withFolder || !places[index].inTheNote || orangeAt(image, 205 + int(index) * 30));
            }
            return shown;
        };
        // Refused hrefs are refused before anything is decoded: once the others show, they are done.
        ASSERT_TRUE(QTest::qWaitFor(allShouldBeShownAre, 5000)) << withFolder;
        const QImage image = fixture.painted();
        for (qsizetype index = 0; index < qsizetype(std::size(places)); ++index) {
            const int x = 205 + int(index) * 30;
            // Checks both directions: an allowed image has to show and a refused one must not.
            EXPECT_EQ(orangeAt(image, x), withFolder && places[index].inTheNote)
                << places[index].href.toStdString() << (withFolder ? " with the note's folder" : " without a folder");
            if (!orangeAt(image, x)) {
                // Looks at the middle of the image's box, for the first one (210, 40), to tell an
                // empty box from one filled with some other colour.
                EXPECT_EQ(image.pixel(x + 5, 40), MermaidDiagramPreview::kBackground) << "an empty box";
            }
        }
    }
}
