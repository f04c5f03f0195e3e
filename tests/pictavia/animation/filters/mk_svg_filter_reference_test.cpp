#include "support/svg_reference/mk_svg_reference.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace {

const QString kFilterCollection = QStringLiteral("filters");
constexpr int kFilterRowWidth = 100;

class SvgFilterReferenceTest : public testing::TestWithParam<MkSvgReferenceRow>
{
};

std::string filterRowName(const testing::TestParamInfo<MkSvgReferenceRow> &info)
{
    std::string name = QFileInfo(info.param.file).completeBaseName().toStdString();
    for (char &character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character))) {
            character = '_';
        }
    }
    return name;
}

// The fixture drawn 1000 px wide, ten times its own size, by rsvg-convert and by us.
void renderFilterFixtureTenTimesLarger(const char *file, MkSvgRenderResult &reference, MkSvgRenderResult &ours)
{
    const QString path = mkSvgReferenceFixturePath(QString::fromUtf8(file), kFilterCollection);
    reference = mkRenderSvgWithRsvg(path, 1000);
    ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();
    ours = mkRenderSvgWithPictavia(path, reference.image.size());
    ASSERT_TRUE(ours.error.isEmpty()) << ours.error.toStdString();
}

// The same, and the two within the bounds of a filter row.
void expectFilterFixtureTenTimesLargerAccepted(const char *file, MkSvgRenderResult &reference,
                                               MkSvgRenderResult &ours)
{
    ASSERT_NO_FATAL_FAILURE(renderFilterFixtureTenTimesLarger(file, reference, ours));
    const MkSvgPixelDifference difference = mkComparePixels(reference.image, ours.image);
    EXPECT_TRUE(mkSvgDifferenceAccepted(difference, MkSvgReferenceRow::Kind::filter))
        << file << ": mean channel difference " << difference.meanChannelDifference << "/255, "
        << difference.fractionOver24 * 100 << " % of pixels over 24/255";
}

} // namespace

TEST_P(SvgFilterReferenceTest, MatchesRsvgConvert)
{
    const MkSvgReferenceRow &row = GetParam();
    if (row.status == MkSvgReferenceRow::Status::noPeer) {
        GTEST_SKIP() << "rsvg-convert lacks the feature: " << row.note.toStdString();
    }
    const QString path = mkSvgReferenceFixturePath(row.file, kFilterCollection);
    const MkSvgRenderResult expected = mkRenderSvgWithRsvg(path, kFilterRowWidth);
    ASSERT_TRUE(expected.error.isEmpty()) << expected.error.toStdString();
    const MkSvgRenderResult actual = mkRenderSvgWithPictavia(path, expected.image.size());
    ASSERT_TRUE(actual.error.isEmpty()) << actual.error.toStdString();
    // At the region's border rsvg-convert lights with the Filter Effects edge kernels, we with
    // duplicated neighbours; that border is left out.
    const bool lighting = row.file.startsWith(QLatin1String("lighting-"));
    const auto inner = [&](const QImage &image) {
        return lighting ? image.copy(image.rect().adjusted(1, 1, -1, -1)) : image;
    };
    const MkSvgPixelDifference difference = mkComparePixels(inner(expected.image), inner(actual.image));
    const bool accepted = mkSvgDifferenceAccepted(difference, MkSvgReferenceRow::Kind::filter);
    if (row.status == MkSvgReferenceRow::Status::knownDifference) {
        if (accepted) {
            std::cout << "known difference now within tolerance: filters/" << row.file.toStdString() << " ("
                      << row.note.toStdString() << ")\n";
            RecordProperty("known_difference_passes", row.file.toStdString());
        }
        return;
    }
    const QString strip = accepted ? QString()
                                   : mkWriteSvgReferenceStrip(QStringLiteral("filters/") + row.file, expected.image,
                                                              actual.image);
    EXPECT_TRUE(accepted) << row.file.toStdString() << ": mean channel difference "
                          << difference.meanChannelDifference << "/255, "
                          << difference.fractionOver24 * 100 << " % of pixels over 24/255; "
                          << strip.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Manifest, SvgFilterReferenceTest,
                         testing::ValuesIn(mkSvgReferenceManifest(kFilterCollection)), filterRowName);

TEST(SvgFilterReferenceHarnessTest, ManifestListsEveryFixtureAndNamesEveryDifference)
{
    const QList<MkSvgReferenceRow> rows = mkSvgReferenceManifest(kFilterCollection);
    ASSERT_FALSE(rows.isEmpty());
    QStringList listed;
    for (const MkSvgReferenceRow &row : rows) {
        listed.append(row.file);
        EXPECT_EQ(row.kind, MkSvgReferenceRow::Kind::filter) << row.file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(mkSvgReferenceFixturePath(row.file, kFilterCollection)))
            << row.file.toStdString();
        if (row.status != MkSvgReferenceRow::Status::pass) {
            EXPECT_FALSE(row.note.isEmpty()) << row.file.toStdString();
        }
    }
    const QStringList files = QDir(mkSvgReferenceFixturePath({}, kFilterCollection))
                                  .entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        EXPECT_TRUE(listed.contains(file)) << file.toStdString() << " is not in the manifest";
    }
}

TEST(SvgFilterReferenceHarnessTest, FilterToleranceTellsRoundingFromAShiftedShadow)
{
    QImage expected(100, 100, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QImage rounded = expected;
    QImage shifted = expected;
    for (int y = 20; y < 60; ++y) {
        for (int x = 20; x < 60; ++x) {
            expected.setPixel(x, y, qRgba(0, 0, 0, 150));
            rounded.setPixel(x, y, qRgba(0, 0, 0, 152));
            shifted.setPixel(x + 4, y + 4, qRgba(0, 0, 0, 150));
        }
    }
    const auto accepted = [&](const QImage &actual) {
        return mkSvgDifferenceAccepted(mkComparePixels(expected, actual), MkSvgReferenceRow::Kind::filter);
    };
    EXPECT_TRUE(accepted(rounded));
    EXPECT_FALSE(accepted(shifted));
    EXPECT_FALSE(accepted(QImage()));
}

TEST(SvgFilterReferenceZoomTest, NoiseDrawnTenTimesLargerVariesWithinEveryUserUnitAsTheReferenceDoes)
{
    // The picture is 100 user units wide: at 1000 px each unit is a square of 10 × 10 pixels.
    MkSvgRenderResult reference;
    MkSvgRenderResult ours;
    ASSERT_NO_FATAL_FAILURE(renderFilterFixtureTenTimesLarger("turbulence.svg", reference, ours));
    const auto distinctIn = [](const QImage &image, const QRect &unit) {
        QList<QRgb> seen;
        for (int y = unit.top(); y <= unit.bottom(); ++y) {
            for (int x = unit.left(); x <= unit.right(); ++x) {
                if (!seen.contains(image.pixel(x, y))) {
                    seen.append(image.pixel(x, y));
                }
            }
        }
        return seen.size();
    };
    // Units across the noise, which covers 20..80 of the picture.
    for (const QPoint unit : {QPoint(30, 30), QPoint(47, 52), QPoint(70, 41)}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit.x() << ", " << unit.y());
        const QRect pixels(unit * 10, QSize(10, 10));
        EXPECT_GT(distinctIn(reference.image, pixels), 8);
        EXPECT_GT(distinctIn(ours.image, pixels), 8);
    }
}

TEST(SvgFilterReferenceZoomTest, DisplacementDrawnTenTimesLargerMatchesTheReferenceWithSharpEdges)
{
    // The element's own graphic as texture and map, and its alpha over its colour as map.
    for (const char *file : {"displacement-source.svg", "displacement-alpha-colour.svg"}) {
        MkSvgRenderResult reference;
        MkSvgRenderResult ours;
        ASSERT_NO_FATAL_FAILURE(expectFilterFixtureTenTimesLargerAccepted(file, reference, ours));
        // Across every row, the pixels between clear and opaque: a displaced raster of the
        // picture's own 100 units, drawn ten times larger, ramps over about ten pixels at each edge.
        const auto partialAlongRows = [](const QImage &image) {
            int most = 0;
            for (int y = 0; y < image.height(); y += 50) {
                int partial = 0;
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = qAlpha(image.pixel(x, y));
                    partial += alpha > 8 && alpha < 247 ? 1 : 0;
                }
                most = std::max(most, partial);
            }
            return most;
        };
        EXPECT_LE(partialAlongRows(ours.image), partialAlongRows(reference.image) + 4) << file;
        EXPECT_LE(partialAlongRows(ours.image), 8) << file;
    }
}

TEST(SvgFilterReferenceZoomTest, LightingDrawnTenTimesLargerShadesItsPixelsAsTheReferenceDoes)
{
    // Without kernelUnitLength the surface's slope is taken between neighbouring pixels: drawn ten
    // times larger the same picture is ten times flatter, as rsvg-convert draws it, where a raster
    // of the picture's own units enlarged keeps the slopes of the small picture. A light placed
    // by the element's box alike: its rect's edges are lines a pixel wide, not ten.
    for (const char *file : {"lighting-diffuse-distant.svg", "lighting-box-point.svg"}) {
        MkSvgRenderResult reference;
        MkSvgRenderResult ours;
        ASSERT_NO_FATAL_FAILURE(renderFilterFixtureTenTimesLarger(file, reference, ours));
        const QRect inner = reference.image.rect().adjusted(1, 1, -1, -1);
        const MkSvgPixelDifference difference =
            mkComparePixels(reference.image.copy(inner), ours.image.copy(inner));
        EXPECT_TRUE(mkSvgDifferenceAccepted(difference, MkSvgReferenceRow::Kind::filter))
            << file << ": mean channel difference " << difference.meanChannelDifference << "/255, "
            << difference.fractionOver24 * 100 << " % of pixels over 24/255";
    }
}

TEST(SvgFilterReferenceZoomTest, ConvolveDrawnTenTimesLargerStepsItsKernelOverItsPixelsAsTheReferenceDoes)
{
    // Without kernelUnitLength the kernel steps one device pixel: drawn ten times larger, an edge
    // kernel leaves lines one pixel wide around the squares, as rsvg-convert draws it, where a
    // raster of the picture's own units enlarged draws it ten pixels wide. Shapes and an image of
    // the same squares, 60 pixels for 60 units, alike.
    for (const char *file : {"convolve-edges.svg", "convolve-image-edges.svg"}) {
        MkSvgRenderResult reference;
        MkSvgRenderResult ours;
        ASSERT_NO_FATAL_FAILURE(expectFilterFixtureTenTimesLargerAccepted(file, reference, ours));
        // The squares span pixels 200..800 of the middle row, black but for the lines at their
        // edges.
        const auto litAlongTheMiddleRow = [](const QImage &image) {
            int lit = 0;
            for (int x = 200; x < 800; ++x) {
                const QRgb pixel = image.pixel(x, 500);
                lit += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 48 ? 1 : 0;
            }
            return lit;
        };
        const int oursLit = litAlongTheMiddleRow(ours.image);
        const int referenceLit = litAlongTheMiddleRow(reference.image);
        EXPECT_LE(oursLit, referenceLit + 4) << file;
        // The lines are there, not only thin.
        EXPECT_GE(oursLit, referenceLit - 4) << file;
    }
}

TEST(SvgFilterReferenceZoomTest, KernelUnitLengthRampsOverItsUnitsAsTheReferenceDoes)
{
    // kernelUnitLength 2 at ten times the size: the kernel, or the surface's slope, steps a grid
    // of 20-pixel units whose result is enlarged smoothly, so the edge of the square ramps over
    // 40 pixels, as rsvg-convert draws it, where taps 20 pixels apart over the pixels draw a sharp
    // band of red 20 pixels wide, and a slope between neighbouring pixels a sharp line.
    struct Case
    {
        const char *file;
        int row;
        int firstColumn;
    };
    const Case cases[] = {{"convolve-kernel-unit.svg", 300, 170}, {"lighting-kernel-unit.svg", 500, 160}};
    for (const Case &testCase : cases) {
        MkSvgRenderResult reference;
        MkSvgRenderResult ours;
        ASSERT_NO_FATAL_FAILURE(expectFilterFixtureTenTimesLargerAccepted(testCase.file, reference, ours));
        // The steps across the square's left edge, in a row through one colour of it.
        const auto stepsAcrossTheEdge = [&](const QImage &image) {
            int steps = 0;
            for (int x = testCase.firstColumn; x < testCase.firstColumn + 80; ++x) {
                steps += image.pixel(x, testCase.row) != image.pixel(x + 1, testCase.row) ? 1 : 0;
            }
            return steps;
        };
        EXPECT_GE(stepsAcrossTheEdge(reference.image), 30) << testCase.file;
        EXPECT_GE(stepsAcrossTheEdge(ours.image), stepsAcrossTheEdge(reference.image) * 3 / 4) << testCase.file;
    }
}
