#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/widget/document/mk_caret_overlay.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "mk_editor_window_fixture.h"
#include "mk_widget_test_host.h"
#include "support/mk_window_system_capture.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// An editable note shown in a real window of 640 × 300 with the focus.
using CaptureWindowFixture = MkEditorWindowFixture;

// Types and composes in a real window and reads the pixels back. Runs on any platform; under
// Xvfb with QT_QPA_PLATFORM=xcb it is the window system's own window. Set MK_SCREENSHOT_DIR to
// keep the picture.
class DocumentWidgetCaptureTest : public CaptureWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showInWindow(QStringLiteral("Some text\n\nA second line\n")));
        ASSERT_TRUE(widget->hasFocus());
        const MkNode::Ptr first = firstTopBlockNodeIn(*document->root());
        editor->documentViewModel().moveCaretToPosition(
            DocumentPosition(first, TextNodePosition(9)));
        pump(4);
    }
};

TEST_F(DocumentWidgetCaptureTest, TheCaretColumnAndTheUnderlinedPreeditAreOnScreen)
{
    QTest::keyClicks(widget.get(), QStringLiteral(" x"));
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent preedit(
        QStringLiteral("ni"),
        {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1),
         QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 2, underline)});
    QApplication::sendEvent(widget.get(), &preedit);
    pump(4);
    ASSERT_TRUE(editor->documentView().imeComposition());
    EXPECT_TRUE(document->exportSource().startsWith(QStringLiteral("Some text x\n\nA second line")))
        << "the preedit stays out of the note";

    const MkCaretOverlay &caret = widget->caretOverlay();
    ASSERT_TRUE(caret.isBarShown());
    const QPoint origin = widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0));
    const QRect bar = caret.barGeometry().translated(origin);
    const std::optional<QRectF> caretRect =
        editor->documentView().getCaretRect(*editor->documentViewModel().rootNodeViewModel().caretPosition());
    ASSERT_TRUE(caretRect);
    const std::optional<QRectF> composing = editor->documentView().getImeComposingRect();
    ASSERT_TRUE(composing);

    const MkCapturedWidget captured(*widget, QStringLiteral("editing_surface_caret.png"));
    const auto pixel = [&](int x, int y) { return captured.pixel(x, y); };
    const QColor onSurface =
        QColor::fromRgba(MkViewContext::themeOf(widget.get()).colorScheme.onSurface);
    const auto isOnSurface = [&](const QColor &color) {
        return std::abs(color.red() - onSurface.red()) <= 8
            && std::abs(color.green() - onSurface.green()) <= 8
            && std::abs(color.blue() - onSurface.blue()) <= 8;
    };

    // The bar: one column of the on-surface colour exactly as high as the caret rectangle, at the
    // composition's caret (the end of "ni").
    EXPECT_EQ(bar.width(), 1);
    EXPECT_EQ(bar.height(), qRound(caretRect->height()));
    EXPECT_NEAR(bar.left(), composing->right() + origin.x(), 1.5);
    int column = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        column += isOnSurface(pixel(bar.left(), y)) ? 1 : 0;
    }
    EXPECT_EQ(column, bar.height()) << "the whole column is drawn";
    EXPECT_FALSE(isOnSurface(pixel(bar.left(), bar.top() - 2))) << "and nothing above it";

    // The preedit's underline: a row under "ni" that is dark across its whole width.
    const QRect under = composing->translated(origin).toAlignedRect();
    bool underlined = false;
    for (int y = under.center().y(); y <= under.bottom() + 2 && !underlined; ++y) {
        int dark = 0;
        for (int x = under.left() + 1; x < under.right() - 1; ++x) {
            dark += pixel(x, y).lightness() < 128 ? 1 : 0;
        }
        underlined = dark >= under.width() - 3;
    }
    EXPECT_TRUE(underlined) << "an underline runs under the composed text";
}

// A mouse drag and a double click in a real window, read back from the pixels.
class DocumentWidgetSelectionCaptureTest : public CaptureWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            showInWindow(QStringLiteral("First paragraph of the note.\n\nThe middle paragraph."
                                        "\n\nThird paragraph at the end.\n")));
    }

    QWidget *viewport() const { return widget->surface().viewport(); }
    MkNode::Ptr block(int index) const
    {
        return mkTopBlock(*document, index);
    }
    // The viewport rectangle of a content range of a block's text.
    QRect textRect(int index, qsizetype start, qsizetype end) const
    {
        const std::optional<QRectF> bounds =
            editor->documentView().getCaretRect(DocumentPosition(block(index), TextNodePosition(start)));
        const std::optional<QRectF> last =
            editor->documentView().getCaretRect(DocumentPosition(block(index), TextNodePosition(end)));
        if (!bounds || !last) {
            return {};
        }
        return QRectF(bounds->topLeft(), QPointF(last->right(), bounds->bottom())).toAlignedRect();
    }
    QImage capture(const char *name) const
    {
        QApplication::processEvents();
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(QString::fromLatin1(name)));
        }
        return image;
    }
    // How much of a row of the viewport rectangle is tinted with the selection's blue.
    double tintedShare(const QImage &image, const QRect &rect, int y) const
    {
        const QPoint origin = viewport()->mapTo(widget.get(), QPoint(0, 0));
        const qreal scale = image.devicePixelRatio();
        int tinted = 0;
        int total = 0;
        for (int x = rect.left() + 1; x < rect.right() - 1; ++x) {
            const QColor color(image.pixel(int((x + origin.x()) * scale), int((y + origin.y()) * scale)));
            tinted += color.blue() - color.red() > 25 ? 1 : 0;
            ++total;
        }
        return total ? double(tinted) / total : 0;
    }

};

TEST_F(DocumentWidgetSelectionCaptureTest, ADragPaintsTheMiddleParagraphAndADoubleClickOneWord)
{
    const QRect first = textRect(0, 6, 9);
    const QRect middle = textRect(1, 0, 21);
    const QRect third = textRect(2, 5, 9);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(middle.isEmpty());
    ASSERT_FALSE(third.isEmpty());
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    for (const QPoint &to : {first.center() + QPoint(20, 0), third.center()}) {
        QMouseEvent move(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    pump(4);
    const QImage dragged = capture("mouse_drag_selection.png");
    EXPECT_GT(tintedShare(dragged, middle, middle.top() + 2), 0.9)
        << "the whole middle paragraph is selected";

    // A double click on "middle": its press and release, then the double click's own event.
    clock.advanceMilliseconds(1000);
    const QRect word = textRect(1, 4, 10);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, word.center());
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, word.center(),
                            viewport()->mapToGlobal(word.center()), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &doubleClick);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, word.center());
    pump(4);
    const QImage clicked = capture("mouse_double_click_word.png");
    EXPECT_GT(tintedShare(clicked, word, word.top() + 2), 0.9) << "the word is selected";
    const QRect before = textRect(1, 0, 3);
    const QRect after = textRect(1, 11, 21);
    EXPECT_LT(tintedShare(clicked, before, before.top() + 2), 0.1) << "and nothing before it";
    EXPECT_LT(tintedShare(clicked, after, after.top() + 2), 0.1) << "or after it";
}

// The capture again in a child process on the X11 platform, so the window is the window
// system's own (scripts/test starts Xvfb when no display is set). Without a display it is
// skipped, except in CI, which must show it.
TEST(DocumentWidgetWindowSystemCaptureTest, TheCaptureHoldsInAnX11Window)
{
    mkRunCaptureInX11Child(
        QStringLiteral("DocumentWidgetCaptureTest.*:DocumentWidgetSelectionCaptureTest.*"), 2);
}

} // namespace
