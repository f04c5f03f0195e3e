/*
 * Checks that a diagram in an exported PDF looks like the editor's drawing of the same SVG. The
 * note is rendered to PDF with a fixed flowchart, pdftoppm turns the page into pixels, and the
 * diagram is located from the extent of its ink. That gives the scale at which the editor's
 * picture engine draws the SVG again, and the two images are then compared by feature colours and
 * block by block. All areas are written in the SVG's 200 x 100 units and multiplied by the scale.
 */
#include "editor/note_export/mk_fake_note_export_visual_renderer.h"
#include "editor/note_export/pdf/mk_pdf_note_renderer.h"
#include "foundation/mk_async.h"
#include "ui/mermaid/mk_pictavia_svg_picture_factory.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A flowchart as the diagram engine writes it: colours from a style sheet, an edge with an
// arrowhead marker, and a label centred in its box by its baseline, 200 x 100.
const QByteArray kFlowchartSvg = QByteArrayLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"chart\" viewBox=\"0 0 200 100\">"
    "<style>#chart .node rect{fill:#112233;stroke:#112233}#chart .label{fill:#cc0000;"
    "font-size:22px;font-family:sans-serif}#chart .edge{stroke:#006600;stroke-width:3;fill:none}"
    "#chart .head{fill:#006600}</style>"
    "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"6\""
    " markerHeight=\"6\" orient=\"auto\"><path class=\"head\" d=\"M0,0 L10,5 L0,10 z\"/></marker></defs>"
    "<g class=\"node\"><rect x=\"4\" y=\"20\" width=\"110\" height=\"60\"/>"
    "<text class=\"label\" x=\"59\" y=\"50\" text-anchor=\"middle\" dominant-baseline=\"central\">Go</text></g>"
    "<path class=\"edge\" d=\"M114,50 L190,50\" marker-end=\"url(#arrow)\"/></svg>");

// Gives the same flowchart for any Mermaid source, so the test needs no diagram engine. The real
// picture factory is put in place of the fake's, because the SVG has to be truly drawn into the
// PDF.
class DiagramVisuals : public MkFakeNoteExportVisualRenderer
{
public:
    QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString source) override
    {
        calls.append(QLatin1String("mermaid:") + source);
        co_return NoteExportVisual(NoteExportVisualFormat::svg, kFlowchartSvg, std::nullopt, 200.0);
    }

    const MkSvgPictureFactory &svgPictures() const override
    {
        return MkPictaviaSvgPictureFactory::instance();
    }
};

// Adds up the differences of the three channels, from 0 for equal colours to 765 between black and
// white. Alpha is ignored. Pure white and the label's 0xCC0000 are 51 + 255 + 255 = 561 apart.
int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
        + std::abs(qBlue(a) - qBlue(b));
}

int pixelsNear(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. Points
    // outside the image are skipped, so an area may reach over its edge.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The margin of 90 lets slightly smoothed pixels count, yet keeps the test's red,
            // green and dark blue apart.
            count += image.rect().contains(x, y) && distance(image.pixel(x, y), colour) < 90 ? 1 : 0;
        }
    }
    return count;
}

// The editor's own drawing of the diagram, scaled to `size` pixels on white.
QImage editorDrawing(QSize size)
{
    const std::shared_ptr<MkSvgPicture> picture =
        MkPictaviaSvgPictureFactory::instance().parse(QString::fromUtf8(kFlowchartSvg));
    // The picture is not ready straight after parse: its size stays empty until it has loaded, and
    // the scale below divides by that size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picture->intrinsicSize().isEmpty(); }, 5000));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QSizeF own = picture->intrinsicSize();
    painter.scale(size.width() / own.width(), size.height() / own.height());
    picture->paint(painter, QRectF(QPointF(), own));
    // Ends painting before the image is returned, so that no painter is still active on it.
    painter.end();
    return image;
}

} // namespace

// The PDF's flowchart is drawn by the same picture engine as the editor's: the box, the label
// inside it and the arrowhead stand where the editor draws them, and nothing else is drawn.
TEST(PdfNoteDiagramTest, FlowchartPageMatchesTheEditorsOwnDrawing)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The tool is required: without it the test fails rather than being skipped.
    ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm is missing; run scripts/setup";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    DiagramVisuals visuals;
    PdfExportSettings settings;
    const QByteArray bytes = mkWaitFor(PdfNoteRenderer::render(
        QStringLiteral("```mermaid\ngraph LR\n  A[Go] --> B\n```\n"), {}, settings, std::nullopt,
        QStringLiteral("Diagram"), visuals));
    ASSERT_FALSE(bytes.isEmpty());
    const QString path = directory.filePath(QStringLiteral("diagram.pdf"));
    {
        // The inner block closes and flushes the file before the other process reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QProcess process;
    // PDF units are 72 to the inch, so 144 gives two pixels for each. With -singlefile the output
    // is page.png, without a page number in its name.
    process.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                             QStringLiteral("-singlefile"), path,
                             directory.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage page =
        QImage(directory.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());

    // The ink runs from the box's left stroke (3.5) to the arrow's tip (190) and over the box's
    // height with its stroke (19.5 to 80.5) of the 200 x 100 drawing; from it follow the
    // drawing's place and scale.
    const QImage top = page.copy(0, 0, page.width(), page.height() / 2);
    QRect ink;
    for (int y = 0; y < top.height(); ++y) {
        for (int x = 0; x < top.width(); ++x) {
            // Faint smoothing at the edges stays within 100 of white and is not counted, which
            // keeps the measured edges close to the real ones.
            if (distance(top.pixel(x, y), 0xFFFFFFFF) > 100) {
                // Uniting with an empty QRect gives the other one, so the first inked pixel starts
                // the rectangle and later ones widen it.
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_TRUE(ink.isValid()) << "the diagram is drawn";
    // 186.5 is 190 - 3.5, the ink's width in SVG units. Ink 373 pixels wide gives a scale of 2.
    const double scale = ink.width() / 186.5;
    // The height is 80.5 - 19.5 = 61 units. Width and height must give nearly the same scale, or
    // the drawing was stretched.
    EXPECT_NEAR(ink.height() / 61.0, scale, 0.05) << "drawn with its aspect ratio";
    // Steps back from the ink to the drawing's own corner. At scale 2 that is 7 pixels to the left
    // and 39 up, and the whole drawing is 400 x 200.
    const QRect drawing(qRound(ink.left() - 3.5 * scale), qRound(ink.top() - 19.5 * scale),
                        qRound(200 * scale), qRound(100 * scale));
    const QImage fromPdf = page.copy(drawing);
    const QImage fromEditor = editorDrawing(drawing.size());

    const QRect boxArea(qRound(4 * scale), qRound(20 * scale), qRound(110 * scale), qRound(60 * scale));
    // The label is centred on y = 50, so the band covers 35 to 65. A label placed by its baseline
    // without the centring would drift out of it.
    const QRect labelBand(boxArea.left(), qRound(35 * scale), boxArea.width(), qRound(30 * scale));
    // A marker grows with its line's width: 6 x 3 makes a head 18 units long, ending at x = 190.
    // The area holds its front part, with one unit to spare beyond the tip.
    const QRect arrowhead(qRound(180 * scale), qRound(40 * scale), qRound(11 * scale), qRound(20 * scale));
    // Ends at 18, a little above the box's stroke at 19.5, so smoothing of that edge does not
    // reach in.
    const QRect aboveBox(0, 0, drawing.width(), qRound(18 * scale));
    const struct {
        const char *what;
        QRect area;
        QRgb colour;
    } features[] = {
        {"the label in the middle of its box", labelBand, 0xFFCC0000},
        {"the arrowhead", arrowhead, 0xFF006600},
    };
    for (const auto &feature : features) {
        SCOPED_TRACE(feature.what);
        const int editor = pixelsNear(fromEditor, feature.area, feature.colour);
        const int pdf = pixelsNear(fromPdf, feature.area, feature.colour);
        // Guards the comparison: if the editor's drawing lacked the feature too, the limits below
        // would mean little.
        EXPECT_GT(editor, 10);
        EXPECT_GT(pdf, editor / 2);
        // The two rasterisers differ, so counts need only be alike. With 100 pixels in the
        // editor's drawing, the PDF may have 51 to 209.
        EXPECT_LT(pdf, editor * 2 + 10);
    }
    EXPECT_EQ(pixelsNear(fromPdf, aboveBox, 0xFF000000), 0) << "no stray shape above the box";

    // Block by block of 6 x 6 pixels, the two drawings agree but for a few blocks along the edges,
    // which the two rasterisers smooth and round each their own way.
    constexpr int block = 6;
    // Averaging evens out one-pixel shifts of an edge. The block must lie wholly inside the image,
    // which the loop bounds below see to.
    const auto average = [](const QImage &image, int left, int top) {
        int red = 0, green = 0, blue = 0;
        for (int y = top; y < top + block; ++y) {
            for (int x = left; x < left + block; ++x) {
                const QRgb pixel = image.pixel(x, y);
                red += qRed(pixel);
                green += qGreen(pixel);
                blue += qBlue(pixel);
            }
        }
        constexpr int area = block * block;
        return qRgb(red / area, green / area, blue / area);
    };
    int blocks = 0;
    int differing = 0;
    // An incomplete block at the right or bottom edge is left out. Both images have the size of
    // drawing, so one bound serves for both.
    for (int y = 0; y + block <= fromPdf.height(); y += block) {
        for (int x = 0; x + block <= fromPdf.width(); x += block) {
            ++blocks;
            differing += distance(average(fromPdf, x, y), average(fromEditor, x, y)) > 90 ? 1 : 0;
        }
    }
    // Under two per cent, in whole numbers: a 400 x 200 drawing has 66 x 33 = 2178 blocks, the
    // limit is 43, and so at most 42 may differ.
    EXPECT_LT(differing, blocks / 50) << differing << " of " << blocks << " blocks differ";
    // Saves both images for viewing when the variable names a folder; the result of the test does
    // not depend on it.
    if (const QString keep = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !keep.isEmpty()) {
        fromPdf.save(QDir(keep).filePath(QStringLiteral("pdf_flowchart.png")));
        fromEditor.save(QDir(keep).filePath(QStringLiteral("editor_flowchart.png")));
    }
}
