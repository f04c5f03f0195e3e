#include "workspace/controller/mk_image_viewer_controller.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "support/mk_test_paths.h"
#include "support/mk_window_system_capture.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/controller/mk_workspace_document_pane_factory.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_page.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QFile>
#include <QScrollArea>

namespace {

// The viewer over a note in a real pane, opened through the pane's view-image handler with the
// landscape fixture, as a person sees it. Set MK_SCREENSHOT_DIR to keep the picture; under Xvfb
// with QT_QPA_PLATFORM=xcb it is the window system's own window.
class ImageViewerCaptureTest : public MkWorkspaceWidgetTest
{
protected:
    MkWorkspacePageSettings settings;
};

TEST_F(ImageViewerCaptureTest, TheViewerShowsTheFittedImageOverTheNote)
{
    window.resize(1000, 700);
    const QString picture = mkTestFixturePath(QStringLiteral("workspace/image_viewer_landscape.png"));
    ASSERT_TRUE(QFile::exists(picture));
    auto *host = new QWidget(&window);
    layout->addWidget(host);
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    MkImageViewerController viewer([host] { return host; });

    MkWorkspaceDocumentPaneFactoryDependencies dependencies;
    dependencies.services = &services;
    dependencies.settings = &settings;
    dependencies.viewImageRequestHandler = viewer.viewImageRequestHandler();
    MkWorkspaceDocumentPaneFactory factory(std::move(dependencies));
    std::unique_ptr<MkDocumentPaneController> pane = factory.create();
    mkWaitFor(pane->openMarkdownFileAtPath(writeFile(
        QStringLiteral("Walk.md"),
        "# Sunday walk\n\nThe hills behind the village, just before noon.\n\n![The hills]("
            + picture.toUtf8() + ")\n\nNext time: take the path along the ridge.\n")));
    ASSERT_NE(pane->documentView(), nullptr);
    hostLayout->addWidget(new MkDocumentWidget(*pane->documentView()));
    showWindow();

    MkInlineImageNodeViewModel image(std::make_shared<MkInlineImageNode>(
        QStringLiteral("image-1"), picture, QStringLiteral("The hills"), std::nullopt,
        std::nullopt));
    image.refreshImageSource();
    pane->editor()->documentViewModel().rootNodeViewModel().viewImageHandler()(image);
    ASSERT_TRUE(viewer.isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return viewer.page()->imageSize() && viewer.page()->viewportSize().width() > 0;
    }));
    for (int round = 0; round < 5; ++round) {
        settleEvents();
        QTest::qWait(10);
    }
    // 1,200 by 800 in 720 by 515 fits at 0.6.
    EXPECT_DOUBLE_EQ(viewer.page()->scale(), 0.6);

    const MkCapturedWidget shot(window, QStringLiteral("image_viewer_over_note.png"));
    // The image starts below the title bar and divider of the window at (64, 56).
    const QPoint origin(64, 56 + 44 + 1);
    const auto at = [&](double x, double y) {
        return shot.pixel(origin.x() + qRound(x * 0.6), origin.y() + qRound(y * 0.6));
    };
    EXPECT_EQ(at(880, 230), QColor(0xf2, 0xb1, 0x34)); // the sun
    EXPECT_EQ(at(180, 140), QColor(Qt::white));          // the white sign
    // Below the image the window's own surface, framed by its outline; beside it the note.
    const MkColorScheme &scheme = context->theme().colorScheme;
    EXPECT_EQ(shot.pixel(400, 600), mkColor(scheme.surface));
    EXPECT_EQ(shot.pixel(64, 600), mkColor(scheme.outlineVariant));
    // The note's own inline picture lies under the scrim too: compare its empty margin.
    EXPECT_EQ(shot.pixel(4, 680), shot.pixel(4, 300));
    factory.dispose(*pane);
}

TEST_F(ImageViewerCaptureTest, AFarReducedImageKeepsItsShapesAndColours)
{
    window.resize(1000, 700);
    auto *host = new QWidget(&window);
    layout->addWidget(host);
    MkImageViewerController viewer([host] { return host; });
    showWindow();
    viewer.openImage({MkInlineImageSourceType::filePath,
                      mkTestFixturePath(QStringLiteral("workspace/image_viewer_landscape.png")),
                      {}});
    // A window of 300 by 360 leaves 300 by 315: the 1,200 by 800 image fits at 0.25.
    viewer.overlayEntry()->handleResize({-420, -200});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return viewer.page()->imageSize() && viewer.page()->viewportSize() == QSizeF(300, 315);
    }));
    settleEvents();
    ASSERT_DOUBLE_EQ(viewer.page()->scale(), 0.25);

    QWidget *surface = viewer.page()->scrollArea()->viewport();
    const MkCapturedWidget shot(*surface, QStringLiteral("image_viewer_reduced.png"));
    EXPECT_EQ(shot.pixel(220, 57), QColor(0xf2, 0xb1, 0x34)); // the sun
    EXPECT_EQ(shot.pixel(45, 35), QColor(Qt::white));         // the white sign
    EXPECT_EQ(shot.pixel(75, 190), QColor(0x4f, 0x8a, 0x52)); // the near hill
}

TEST(ImageViewerWindowSystemCaptureTest, TheCaptureHoldsInAnX11Window)
{
    mkRunCaptureInX11Child(QStringLiteral("ImageViewerCaptureTest.*"), 2);
}

} // namespace
