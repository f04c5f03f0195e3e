/*
 * Draws icon glyphs and judges them by their pixels: how much of the image they cover, whether
 * they have the requested colour and how far a disabled icon fades. The lookup rules are checked
 * as well: a glyph belongs to a style, and asking for an unknown name or the wrong style throws.
 */
#include "ui/appearance/mk_material_icon.h"

#include "foundation/mk_exceptions.h"

#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The share of the pixels that the glyph covers, and whether all of them have the colour.
struct Coverage
{
    double share = 0;
    bool tinted = true;
};

// Converts to unpremultiplied ARGB first, so that the channels can be compared directly with the
// colour. The pixmap must not be empty, because the share divides by its pixel count.
Coverage coverageOf(const QPixmap &pixmap, const QColor &color)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                continue;
            }
            ++covered;
            const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
            // Edge pixels with an alpha of 200 or less count as covered but skip the colour test,
            // since unpremultiplying a low alpha rounds the channels coarsely. The tolerance is 3
            // per channel: for a red of 0x1e, which is 30, values from 27 to 33 pass.
            if (pixel.alpha() > 200
                && !(near(pixel.red(), color.red()) && near(pixel.green(), color.green())
                     && near(pixel.blue(), color.blue()))) {
                result.tinted = false;
            }
        }
    }
    result.share = double(covered) / (image.width() * image.height());
    return result;
}

TEST(MkMaterialIcon, EveryShippedGlyphDrawsInTheGivenColour)
{
    const QColor color(0x1e, 0x88, 0xe5);
    const struct
    {
        const char *name;
        MkMaterialIconStyle style;
    } glyphs[] = {
        {"close", MkMaterialIconStyle::filled},
        {"cloud_off", MkMaterialIconStyle::filled},
        {"keyboard_arrow_down", MkMaterialIconStyle::filled},
        {"warning", MkMaterialIconStyle::filled},
        {"delete", MkMaterialIconStyle::outlined},
    };
    for (const auto &glyph : glyphs) {
        SCOPED_TRACE(glyph.name);
        const QString name = QString::fromLatin1(glyph.name);
        ASSERT_TRUE(mkHasMaterialIcon(name, glyph.style));
        const QPixmap pixmap = mkMaterialIconPixmap(name, 24, color, 1.0, glyph.style);
        ASSERT_EQ(pixmap.size(), QSize(24, 24));
        const Coverage coverage = coverageOf(pixmap, color);
        // Of the 576 pixels, 29 to 518 may be covered, which rules out both a blank image and a
        // solid square.
        EXPECT_GT(coverage.share, 0.05);
        EXPECT_LT(coverage.share, 0.9);
        EXPECT_TRUE(coverage.tinted);
    }
}

TEST(MkMaterialIcon, OutlinedAndFilledAreDifferentGlyphs)
{
    // The table above finds this name in the outlined style, so it is the style alone that makes
    // the lookup fail.
    ASSERT_FALSE(mkHasMaterialIcon(QStringLiteral("delete"), MkMaterialIconStyle::filled));
    EXPECT_THROW(mkMaterialIcon(QStringLiteral("delete"), Qt::black, MkMaterialIconStyle::filled),
                 MkArgumentException);
    EXPECT_THROW(mkMaterialIcon(QStringLiteral("no_such_glyph"), Qt::black), MkArgumentException);
}

TEST(MkMaterialIcon, IconsAreSharpAtThePixelRatioAndFadedWhenDisabled)
{
    const QIcon icon = mkMaterialIcon(QStringLiteral("close"), Qt::red);
    // 14 logical pixels at ratio 2.0 need 28 physical ones; the pixmap carries the ratio, so its
    // logical size comes back as 14.
    const QPixmap sharp = icon.pixmap(QSize(14, 14), 2.0);
    EXPECT_EQ(sharp.size(), QSize(28, 28));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(14, 14));

    const QImage normal = icon.pixmap(QSize(24, 24), 1.0).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    // The centre of the cross is covered in both.
    EXPECT_EQ(normal.pixelColor(12, 12).alpha(), 255);
    // An opacity of 0.38 is an alpha of about 97 out of 255; the tolerance absorbs the rounding to
    // whole steps.
    EXPECT_NEAR(disabled.pixelColor(12, 12).alphaF(), 0.38, 0.02);
}

} // namespace
