#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/mk_search_highlight_painter.h"
#include "editor/mk_editor/view/layout/mk_text_selection_painter.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/mk_frame_scheduler.h"
#include "support/mk_test_paths.h"
#include "support/mk_window_system_capture.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Twelve occurrences of "alpha": two, one, three in a list, three in a table, two and one.
QString captureNote()
{
    QFile file(mkTestFixturePath(QStringLiteral("editor/search_alpha.md")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A colour painted with alpha over an opaque one.
QColor blended(MkArgb over, const QColor &under)
{
    const QColor top = QColor::fromRgba(over);
    const double alpha = top.alphaF();
    const auto mix = [alpha](int a, int b) { return int(a * alpha + b * (1 - alpha) + 0.5); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()),
                  mix(top.blue(), under.blue()));
}

bool near(const QColor &first, const QColor &second, int tolerance = 10)
{
    return std::abs(first.red() - second.red()) <= tolerance
        && std::abs(first.green() - second.green()) <= tolerance
        && std::abs(first.blue() - second.blue()) <= tolerance;
}

// Opens the bar with its replace row on the third of twelve matches and reads the pixels back.
// Under Xvfb with QT_QPA_PLATFORM=xcb the window is the window system's own. Set
// MK_SCREENSHOT_DIR to keep the picture.
class DocumentSearchBarCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString markdown = captureNote();
        ASSERT_FALSE(markdown.isEmpty()) << "the fixture note";
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = mkBuildDocumentWidget(editor->documentView());
        widget->setTimeSources(timers, clock);
        editor->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(1000, 480);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        widget->activateWindow();
        QApplication::setActiveWindow(widget.get());
        widget->setFocus(Qt::OtherFocusReason);
        pump(6);
        const MkNode::Ptr first = firstTopBlockNodeIn(*document->root());
        editor->documentViewModel().moveCaretToPosition(
            DocumentPosition(first, TextNodePosition(0)));
        pump(4);
    }

    void TearDown() override
    {
        widget.reset();
        editor->dispose();
    }

    void pump(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            QApplication::processEvents();
            scheduler.pumpFrame();
        }
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        pump(3);
    }

    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    MkManualTimerFactory timers{clock};
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(DocumentSearchBarCaptureTest, TheOpenBarReadsThreeOfTwelveOverItsHighlightedMatches)
{
    key(Qt::Key_H, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alpha"));
    pump(3);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    MkDocumentSearchBar &bar = *widget->searchController().bar();
    ASSERT_EQ(bar.counter().text(), QStringLiteral("3 / 12"));
    ASSERT_TRUE(bar.replaceField().isVisible());
    pump(4);

    QApplication::processEvents();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(QStringLiteral("search_bar_open.png")));
    }
    const qreal scale = image.devicePixelRatio();
    const auto pixel = [&](int x, int y) {
        return QColor(image.pixel(int(x * scale), int(y * scale)));
    };

    // The bar: 460 x 82 at the top right with its outline and the surface inside.
    const MkColorScheme &scheme = MkViewContext::themeOf(widget.get()).colorScheme;
    const QRect box = bar.geometry();
    EXPECT_EQ(box.size(), QSize(460, 82));
    const QColor outline = QColor::fromRgba(scheme.outlineVariant);
    const QColor surface = QColor::fromRgba(scheme.surface);
    EXPECT_TRUE(near(pixel(box.left(), box.center().y()), outline, 24))
        << pixel(box.left(), box.center().y()).name().toStdString();
    EXPECT_TRUE(near(pixel(box.left() + 4, box.top() + 40), surface, 6))
        << "the sheet between the rows is the surface colour";
    // The counter's text is drawn: dark pixels inside its label.
    const QRect counter(bar.counter().mapTo(widget.get(), QPoint(0, 0)), bar.counter().size());
    int inked = 0;
    for (int y = counter.top(); y <= counter.bottom(); ++y) {
        for (int x = counter.left(); x <= counter.right(); ++x) {
            inked += pixel(x, y).lightness() < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20) << "the counter shows its text";

    // The matches under the text: the active one in the strong amber under the selection that
    // moved onto it, the others in the pale amber.
    const QPoint origin = widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0));
    const QColor page = pixel(origin.x() + 4, widget->height() - 8);
    const QColor active = blended(MkTextSelectionPainter::kColor,
                                  blended(MkSearchHighlightPainter::kActiveMatchColor, page));
    const QColor other = blended(MkSearchHighlightPainter::kMatchColor, page);
    int activePixels = 0;
    int otherPixels = 0;
    for (int y = origin.y(); y < widget->height(); ++y) {
        for (int x = origin.x(); x < widget->width(); ++x) {
            if (box.contains(x, y)) {
                continue;
            }
            const QColor color = pixel(x, y);
            activePixels += near(color, active, 8) ? 1 : 0;
            otherPixels += near(color, other, 8) ? 1 : 0;
        }
    }
    EXPECT_GT(activePixels, 150) << "the active match is highlighted";
    EXPECT_GT(otherPixels, 150 * 6) << "the other visible matches are highlighted";
    EXPECT_LT(activePixels, otherPixels);
}

// The capture again in a child process on the X11 platform (scripts/test starts Xvfb when no
// display is set). Without a display it is skipped, except in CI, which must show it.
TEST(DocumentSearchBarWindowSystemCaptureTest, TheCaptureHoldsInAnX11Window)
{
    mkRunCaptureInX11Child(QStringLiteral("DocumentSearchBarCaptureTest.*"));
}

} // namespace
