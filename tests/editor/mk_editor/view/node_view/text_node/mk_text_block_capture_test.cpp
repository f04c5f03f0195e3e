/*
 * Paints a fixture document laid out 600 pixels wide into an image and checks single pixels of it.
 * The places to probe are not written down as coordinates: the first quote, list item and link are
 * looked up in the document, and their views or text layouts give the rectangles. The order
 * matters, since those rectangles exist only after the layout and the pixels only after the
 * painting.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/mk_quote_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Paints the fixture's blocks as the document shows them and probes the painted pixels at
// points taken from the layouts. Set MK_SCREENSHOT_DIR to keep the picture.
class TextBlockCaptureTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so nothing is measured
    // with a substitute font.
    void SetUp() override { ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans"; }

    MkNode::Ptr firstOfKind(MkNodeKind kind) const
    {
        // The walk hands out references, so the owning pointer is fetched by id. Later matches are
        // ignored rather than ending the walk, and the result stays null when no node has that
        // kind.
        MkNode::Ptr found;
        document->root()->forEachInSubtree([&](MkNode &node) {
            if (!found && node.nodeKind() == kind)
                found = document->root()->nodeById(node.id());
        });
        return found;
    }
};

TEST_F(TextBlockCaptureTest, TheFixturesBlocksPaintTheirBarBulletsAndLinks)
{
    QFile file(mkTestFixturePath(QStringLiteral("editor/blocks.md")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    open(QString::fromUtf8(file.readAll()));
    layOut(600);
    const QSizeF size = box->size();
    // Rounding the height up keeps a last, partly covered pixel row inside the image.
    QImage image(int(size.width()), int(std::ceil(size.height())), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is saved or read.
        QPainter painter(&image);
        box->paint(painter, {0, 0});
    }
    if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(QStringLiteral("text_blocks.png")));
    }

    // The quote's bar at its left edge, halfway down the quote.
    const MkNode::Ptr quote = firstOfKind(MkNodeKind::Quote);
    ASSERT_TRUE(quote);
    const QRectF quoteRect = *rootView->getNodeView(quote->id())->renderState().key()->viewportRect();
    EXPECT_EQ(image.pixel(int(quoteRect.left()) + 2, int(quoteRect.center().y())),
              QColor::fromRgba(MkQuoteNodeView::kBarColor).rgba());

    // The first bullet's disc at the centre of its marker column.
    const MkNode::Ptr item = firstOfKind(MkNodeKind::ListItem);
    const auto itemView = std::dynamic_pointer_cast<MkListItemNodeView>(rootView->getNodeView(item->id()));
    const QRectF marker = *itemView->markerBox()->viewportRect();
    const QColor bullet = QColor::fromRgb(image.pixel(int(marker.center().x()), int(marker.center().y())));
    EXPECT_LT(bullet.lightness(), 128) << "no dark disc at the marker's centre";

    // The link's label is drawn in the primary colour: some pixel of its glyphs has its hue.
    const MkNode::Ptr link = firstOfKind(MkNodeKind::InlineLink);
    ASSERT_TRUE(link);
    const MkNode *paragraph = link->parent();
    const auto layout = layoutOf(*paragraph);
    const qsizetype start = layout->text().indexOf(QStringLiteral("link"));
    ASSERT_GE(start, 0);
    // The offsets count characters of the layout text, and 4 is the length of "link".
    const QRectF linkRect = *layout->getGlobalSelectionBounds(start, start + 4);
    const QColor primary = QColor::fromRgba(context.colorScheme.primary);
    int matching = 0;
    // Smoothed glyph edges blend with the white background, so a pixel counts when each channel is
    // within 24 of the primary colour, and at least six such pixels are needed.
    for (int y = int(linkRect.top()); y < int(linkRect.bottom()); ++y) {
        for (int x = int(linkRect.left()); x < int(linkRect.right()); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y));
            if (std::abs(pixel.red() - primary.red()) < 24 && std::abs(pixel.green() - primary.green()) < 24
                && std::abs(pixel.blue() - primary.blue()) < 24)
                ++matching;
        }
    }
    EXPECT_GT(matching, 5) << "the link is not drawn in the primary colour";
}

} // namespace
