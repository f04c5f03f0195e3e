/*
 * Paints an SVG of thirty partly overlapping items, each in its own fill colour, and checks that a
 * hit test on a painted pixel names the item of that colour, while a blank pixel hits nothing. A
 * hash filled while the markup is built links the two sides: it maps each fill to the id the hit
 * test should report. Painting comes before the comparisons, since the image is the reference for
 * them. Random points are compared first, then a sweep of the drawn square, and both skip pixels
 * near an edge, where antialiasing mixes colours.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Each shape's markup with %1 for its id and %2 for its fill.
const char *const kPixelShapes[] = {
    "<rect id=\"%1\" x=\"2\" y=\"2\" width=\"20\" height=\"12\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"15\" y=\"8\" width=\"18\" height=\"14\" transform=\"rotate(20 24 15)\" fill=\"%2\"/>",
    "<circle id=\"%1\" cx=\"45\" cy=\"12\" r=\"9\" fill=\"%2\"/>",
    "<ellipse id=\"%1\" cx=\"70\" cy=\"10\" rx=\"14\" ry=\"6\" transform=\"rotate(-15 70 10)\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"85\" y=\"2\" width=\"12\" height=\"20\" rx=\"3\" fill=\"%2\"/>",
    "<polygon id=\"%1\" points=\"5,30 25,28 15,45\" fill=\"%2\"/>",
    "<path id=\"%1\" d=\"M30 30 C 40 20 55 40 45 48 Z\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"55\" y=\"28\" width=\"15\" height=\"10\" transform=\"skewX(20)\" fill=\"%2\"/>",
    "<g transform=\"translate(80 30) scale(1.5)\"><rect id=\"%1\" width=\"10\" height=\"8\" fill=\"%2\"/></g>",
    "<circle id=\"%1\" cx=\"10\" cy=\"60\" r=\"7\" transform=\"scale(1.2)\" fill=\"%2\"/>",
    "<path id=\"%1\" fill-rule=\"evenodd\" d=\"M35 44 L45 76 L18 56 L52 56 L25 76 Z\" fill=\"%2\"/>",
    "<polyline id=\"%1\" points=\"48,46 66,50 60,70 72,72\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"68\" y=\"46\" width=\"12\" height=\"12\" transform=\"rotate(45 74 52)\" fill=\"%2\"/>",
    "<ellipse id=\"%1\" cx=\"90\" cy=\"52\" rx=\"6\" ry=\"10\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"8\" y=\"4\" width=\"6\" height=\"16\" fill=\"%2\"/>",
    "<circle id=\"%1\" cx=\"48\" cy=\"15\" r=\"6\" fill=\"%2\"/>",
    "<path id=\"%1\" d=\"M5 80 Q 15 65 25 80 T 45 80 L 45 84 L 5 84 Z\" fill=\"%2\"/>",
    "<g transform=\"rotate(-30 30 95)\"><rect id=\"%1\" x=\"22\" y=\"88\" width=\"16\" height=\"9\" fill=\"%2\"/></g>",
    "<polygon id=\"%1\" points=\"50,75 58,72 60,82 52,86\" fill=\"%2\"/>",
    "<circle id=\"%1\" cx=\"33\" cy=\"40\" r=\"5\" fill=\"%2\"/>",
    ("<rect id=\"%1\" x=\"38\" y=\"62\" width=\"8\" height=\"10\" transform=\"translate(2 0) scale(1.1)\" "
     "fill=\"%2\"/>"),
    "<circle id=\"%1\" cx=\"20\" cy=\"50\" r=\"5\" fill=\"%2\"/>",
};

// Shapes inside the clipped group.
const char *const kPixelClippedShapes[] = {
    "<rect id=\"%1\" x=\"60\" y=\"60\" width=\"15\" height=\"15\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"75\" y=\"60\" width=\"15\" height=\"15\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"60\" y=\"75\" width=\"15\" height=\"15\" fill=\"%2\"/>",
    "<circle id=\"%1\" cx=\"84\" cy=\"84\" r=\"8\" fill=\"%2\"/>",
    "<rect id=\"%1\" x=\"66\" y=\"68\" width=\"18\" height=\"9\" transform=\"rotate(30 75 72)\" fill=\"%2\"/>",
    "<path id=\"%1\" d=\"M60 92 L72 76 L78 94 Z\" fill=\"%2\"/>",
};

// The index must stay between 0 and 33, or red passes 255; the test uses 0 to 29. Index 5, for
// example, gives red 55, green 200 and blue 265 % 256 = 9.
QString pixelColor(int index)
{
    // Far apart in red and green, so no two fills are close.
    return QColor::fromRgb(20 + 7 * index, 230 - 6 * index, (index * 53) % 256).name();
}

} // namespace

TEST(HitsMatchPixels, EveryPaintedPointHitsItsShapeAndEveryBlankPointNothing)
{
    // Keyed by the opaque colour as the image returns it, so a pixel can be looked up without
    // knowing the geometry or the stacking order.
    QHash<QRgb, QString> owners;
    int index = 0;
    QString shapes;
    // Appends to the markup in paint order, so a later shape covers an earlier one, and the
    // topmost colour is also the expected hit. The shared index numbers both the id and the
    // colour, which keeps them in step across the two arrays.
    const auto addShape = [&](const char *markup) {
        const QString id = QStringLiteral("s%1").arg(index);
        const QString color = pixelColor(index);
        shapes += QString::fromUtf8(markup).arg(id, color);
        owners.insert(QColor(color).rgba(), id);
        ++index;
    };
    for (const char *markup : kPixelShapes) {
        addShape(markup);
    }
    // The clip is a circle of radius 16 around (75, 75). Parts of these shapes outside it are not
    // painted, so hits there must go to whatever is visible or to nothing.
    shapes += QStringLiteral("<g id=\"clipped\" clip-path=\"url(#clip)\">");
    for (const char *markup : kPixelClippedShapes) {
        addShape(markup);
    }
    shapes += QStringLiteral("</g>");
    // Two use instances: one of an anonymous shape, one of an identified shape it colours.
    const QString tileColor = pixelColor(index++);
    // The colours are registered under the ids of the use elements, not under "tile" or "dot": a
    // hit inside an instance must be reported as the use that placed it.
    const QString dotColor = pixelColor(index++);
    owners.insert(QColor(tileColor).rgba(), QStringLiteral("tile-use"));
    owners.insert(QColor(dotColor).rgba(), QStringLiteral("dot-use"));
    // 22 plain shapes, 6 clipped ones and 2 uses. A smaller size would mean that two fills were
    // equal and one owner had replaced the other.
    ASSERT_EQ(owners.size(), 30);
    // Each arg call binds to its own literal before the pieces are joined, so the %1 of the tile
    // and the %1 of the dot get different colours.
    const QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" "
                       "preserveAspectRatio=\"xMinYMin meet\"><defs>"
                       "<clipPath id=\"clip\"><circle cx=\"75\" cy=\"75\" r=\"16\"/></clipPath>"
                       "<g id=\"tile\"><rect width=\"9\" height=\"9\" fill=\"%1\"/></g>"
                       "<circle id=\"dot\" r=\"6\"/></defs>")
            .arg(tileColor)
        + shapes
        + QStringLiteral("<use id=\"tile-use\" href=\"#tile\" x=\"88\" y=\"88\" transform=\"rotate(10 92 92)\"/>"
                         "<use id=\"dot-use\" href=\"#dot\" x=\"12\" y=\"91\" fill=\"%1\"/></svg>")
              .arg(dotColor);

    // A 100 x 100 viewBox met in a 300 x 100 box scales by 1 and sits at the left, so one user
    // unit is one pixel and x from 100 on is blank space.
    HitTestPicture picture(svg, QSizeF(300, 100));
    QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read or saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.state().paint(painter, QRectF(0, 0, 300, 100));
    }
    // Hit points are given in box coordinates, so they match image pixels only if the state holds
    // the size that was painted.
    ASSERT_EQ(picture.state().renderBoxSize(), QSizeF(300, 100));
    // Setting this variable to a file path saves the painted image, which helps when a failure
    // reports only coordinates.
    if (const QByteArray out = qgetenv("MK_HIT_PIXELS_PNG"); !out.isEmpty()) {
        image.save(QString::fromLocal8Bit(out));
    }

    // A point counts when its 5 x 5 neighbourhood is one colour: at least 2 px from any edge.
    const auto uniform = [&](int x, int y) {
        // Reads two pixels to each side, so callers must keep x and y at least 2 away from the
        // image border.
        const QRgb centre = image.pixel(x, y);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (image.pixel(x + dx, y + dy) != centre) {
                    return false;
                }
            }
        }
        return true;
    };
    // A fixed seed gives the same points on each run, so a failure can be repeated.
    QRandomGenerator random(314159);
    int tested = 0;
    int painted = 0;
    QSet<QString> seen;
    // Rejected points do not count as tested, so the attempt limit is what ends the loop if too
    // few uniform places exist.
    for (int attempt = 0; attempt < 200000 && tested < 500; ++attempt) {
        // Most points within the drawn square, the rest anywhere in the box.
        const int x = 2 + int(random.bounded(attempt % 10 != 0 ? 96 : 296));
        const int y = 2 + int(random.bounded(96));
        if (!uniform(x, y)) {
            continue;
        }
        ++tested;
        const QRgb color = image.pixel(x, y);
        // The half unit moves the point from the pixel's corner to its centre, the place whose
        // colour the pixel stands for.
        const EventHitTestResult result = picture.at(x + 0.5, y + 0.5);
        if (qAlpha(color) == 0) {
            EXPECT_FALSE(result.isHit()) << "blank at " << x << "," << y << " hit "
                                         << result.retargetedId().value_or(QString()).toStdString();
            continue;
        }
        ++painted;
        // A uniform patch in an unregistered colour would mean a blended or wrongly painted fill,
        // and no owner could be expected for it.
        ASSERT_TRUE(owners.contains(color)) << "unknown colour at " << x << "," << y;
        const QString owner = owners.value(color);
        seen.insert(owner);
        EXPECT_EQ(result.retargetedId(), owner) << "at " << x << "," << y;
    }
    EXPECT_EQ(tested, 500);
    // The points must reach a good part of the shapes for the comparison to mean anything.
    EXPECT_GE(painted, 60);
    EXPECT_GE(seen.size(), 15);

    // Every interior pixel of the drawn square, for the shapes the random points missed.
    int mismatches = 0;
    QSet<QString> swept;
    for (int y = 2; y < 98; ++y) {
        for (int x = 2; x < 98; ++x) {
            if (!uniform(x, y)) {
                continue;
            }
            const QRgb color = image.pixel(x, y);
            // No value stands for a blank pixel, so blank and painted pixels go through the same
            // comparison below.
            const std::optional<QString> expected =
                qAlpha(color) == 0 ? std::nullopt : std::optional<QString>(owners.value(color));
            const std::optional<QString> actual = picture.at(x + 0.5, y + 0.5).retargetedId();
            if (expected) {
                swept.insert(*expected);
            }
            // All mismatches are counted, but only the first five are printed, so one misplaced
            // shape does not flood the log with thousands of lines.
            if (actual != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "at " << x << "," << y << " painted " << expected.value_or(QStringLiteral("nothing")).toStdString()
                              << " hit " << actual.value_or(QStringLiteral("nothing")).toStdString();
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A thin or mostly covered shape may have no pixel 2 px from every edge.
    EXPECT_GE(swept.size(), 26);
}
