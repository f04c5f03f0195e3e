#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "mk_editor_window_fixture.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QLocale kEnglish(QStringLiteral("en"));

bool colourNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour of the laid-out text of the first line: among the pixels of its row that differ
// from the page, the one furthest from it (the glyphs' cores, not their smoothed edges).
std::optional<QColor> firstLineTextColor(MkDocumentWidget &widget, const MkDocumentEditor &editor,
                                         const MkNode::Ptr &block, const QColor &page)
{
    const std::optional<QRectF> start =
        editor.documentView().getCaretRect(DocumentPosition(block, TextNodePosition(0)));
    const std::optional<QRectF> end =
        editor.documentView().getCaretRect(DocumentPosition(block, TextNodePosition(9)));
    if (!start || !end) {
        return std::nullopt;
    }
    QWidget *viewport = widget.surface().viewport();
    const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect line = QRectF(start->topLeft(), QPointF(end->left(), start->bottom())).toAlignedRect();
    std::optional<QColor> furthest;
    int furthestDistance = 0;
    for (int y = std::max(0, line.top()); y <= std::min(image.height() - 1, line.bottom()); ++y) {
        for (int x = std::max(0, line.left()); x <= std::min(image.width() - 1, line.right()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - page.red())
                + std::abs(pixel.green() - page.green()) + std::abs(pixel.blue() - page.blue());
            if (distance > furthestDistance) {
                furthestDistance = distance;
                furthest = pixel;
            }
        }
    }
    return furthest;
}

class DocumentWidgetThemeTest : public MkEditorWindowFixture
{
};

// An open note takes every theme it is switched to, at once, without being opened again.
TEST_F(DocumentWidgetThemeTest, AnOpenNoteTakesTheTextColourOfEachNewTheme)
{
    ASSERT_NO_FATAL_FAILURE(showInWindow(QStringLiteral("Some text\n\nA second line\n")));
    // As in the application, the window has its context before the note's view is shown in it.
    widget->hide();
    MkViewContext *context = MkViewContext::install(widget.get(), buildLightTheme(kEnglish), false);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    pump(6);
    const MkNode::Ptr first = mkTopBlock(*document, 0);
    ASSERT_TRUE(first);

    struct Step {
        const char *name;
        MkThemeData theme;
    };
    const Step steps[] = {
        {"light", buildLightTheme(kEnglish)},
        {"black", buildBlackTheme(kEnglish)},
        {"light again", buildLightTheme(kEnglish)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        context->setTheme(step.theme);
        pump(6);
        const QColor page = QColor::fromRgba(step.theme.colorScheme.surface);
        const QColor text = QColor::fromRgba(step.theme.colorScheme.onSurface);
        const std::optional<QColor> shown = firstLineTextColor(*widget, *editor, first, page);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(colourNear(*shown, text, 24))
            << "shown " << shown->name().toStdString() << ", theme text " << text.name().toStdString();
    }
}

} // namespace
