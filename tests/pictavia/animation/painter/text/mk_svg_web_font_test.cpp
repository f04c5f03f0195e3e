/*
 * Checks that fonts embedded in an SVG as WOFF2 data URLs draw their own glyphs and stay private
 * to the document that registered them. The fixture compresses an installed font, renamed if
 * asked, into a data URL, which is put into an @font-face rule and parsed as a document.
 * Registration is a separate asynchronous step that has to finish before the document is rendered
 * with the new font. The results are then compared as whole images, so the renders being compared
 * must share size, baseline and font size.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_async.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Both fonts have to be installed at these paths. SetUp checks only for the compressor, so a
// missing font fails the test instead of skipping it.
const QString kWebFontSerif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
const QString kWebFontSerifBold =
    QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf");

// Runs a tool to its end and returns true only for a normal exit with code 0. The output receives
// stdout and stderr merged, for use in the failure message.
bool runWebFontTool(const QString &program, const QStringList &arguments, QString &output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is also false when the program could not be started, so a missing tool reports that it
    // did not finish as well.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        output = program + QStringLiteral(" did not finish");
        return false;
    }
    output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Renames a font's family with fontTools, as a hostile document would ship it.
const char *const kRenameScript = R"(import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
name = font['name']
for record in list(name.names):
    if record.nameID in (1, 4, 16):
        name.setName(sys.argv[3], record.nameID, record.platformID, record.platEncID, record.langID)
    elif record.nameID == 6:
        name.setName(sys.argv[3].replace(' ', ''), record.nameID, record.platformID,
                     record.platEncID, record.langID)
font.save(sys.argv[2])
)";

class SvgWebFontTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the tests can rely on the
        // compressor being there.
        if (QStandardPaths::findExecutable(QStringLiteral("woff2_compress")).isEmpty()) {
            GTEST_SKIP() << "woff2_compress is not installed";
        }
        ASSERT_TRUE(folder.isValid());
    }

    // The font (renamed first when a family is given) as a WOFF2 data URL.
    QString woff2DataUrl(const QString &fontPath, const QString &renamedFamily = {})
    {
        // The running number keeps the files of one test apart. QFile::copy does not overwrite, so
        // a second font under the same name would fail.
        const QString input = folder.filePath(QStringLiteral("font%1.ttf").arg(++m_files));
        QString log;
        if (renamedFamily.isEmpty()) {
            EXPECT_TRUE(QFile::copy(fontPath, input));
        } else {
            // Debian's fontTools belongs to the system's interpreter, whatever else is on the path.
            QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                            {QStringLiteral("/usr/bin")});
            if (python.isEmpty()) {
                python = QStringLiteral("python3");
            }
            EXPECT_TRUE(runWebFontTool(python,
                                       {QStringLiteral("-c"), QString::fromUtf8(kRenameScript),
                                        fontPath, input, renamedFamily},
                                       log))
                << qPrintable(log);
        }
        EXPECT_TRUE(runWebFontTool(QStringLiteral("woff2_compress"), {input}, log))
            << qPrintable(log);
        // The compressor writes its result beside the input under a new extension. Cutting the
        // four characters of ".ttf" turns font1.ttf into font1.woff2.
        QFile output(input.chopped(4) + QStringLiteral(".woff2"));
        EXPECT_TRUE(output.open(QIODevice::ReadOnly));
        return QStringLiteral("data:font/woff2;base64,") + QString::fromLatin1(output.readAll().toBase64());
    }

    // googletest builds a new fixture for each test, so each has its own folder, which is removed
    // with its fonts at the end.
    QTemporaryDir folder;

private:
    int m_files = 0;
};

// Text position and size match renderWithQPainter, and the size in the root element matches the
// images. The two-argument arg() fills both places in one pass, so the inserted CSS is not
// searched for place markers.
QString webFontDocument(const QString &fontFaces, const char *textAttributes)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='240' height='60'>"
                          "<style>%1</style><text x='4' y='44' font-size='32' %2>Hamburg</text>"
                          "</svg>")
        .arg(fontFaces, QString::fromUtf8(textAttributes));
}

QString fontFace(const QString &family, const QString &src, const char *weight = "normal")
{
    // The source stands in url() without quotes, which works because Base64 contains no brackets,
    // quotes or spaces.
    return QStringLiteral("@font-face { font-family: \"%1\"; src: url(%2) format('woff2'); "
                          "font-weight: %3; }")
        .arg(family, src, QLatin1String(weight));
}

// Builds a new painter for each render, so calls before and after registration share only the
// document. The background is transparent because hasInk looks for alpha.
QImage renderWebFontDocument(const std::shared_ptr<SvgDocument> &document)
{
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    painter.paint(canvas, QSizeF(240, 60));
    // Ends painting before the image is returned, so it is not handed on while a painter is still
    // active on it.
    target.end();
    return image;
}

std::shared_ptr<SvgDocument> parsedWebFontDocument(const QString &svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(svg));
}

// Draws through Qt alone, without any SVG code, to stand for the application's own text. The white
// background is opaque, so these images suit comparison but not hasInk.
QImage renderWithQPainter(const QString &family)
{
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, 44), QStringLiteral("Hamburg"));
    painter.end();
    return image;
}

// Guards the image comparisons: two blank renders would be equal as well.
bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The embedded font has serif outlines under the name of the installed monospaced font, so a leak
// would change visible pixels. The reference images and the family list must be taken before
// registration, or they would already contain its effect.
TEST_F(SvgWebFontTest, AWebFontNamedLikeAnInstalledOneChangesNothingOutsideItsDocument)
{
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    const QString src = woff2DataUrl(kWebFontSerif, mono);
    const QImage applicationBefore = renderWithQPainter(mono);
    const QStringList familiesBefore = QFontDatabase::families();
    const auto other = parsedWebFontDocument(webFontDocument({}, "font-family='DejaVu Sans Mono'"));
    const QImage otherBefore = renderWebFontDocument(other);

    const auto document =
        parsedWebFontDocument(webFontDocument(fontFace(mono, src), "font-family='DejaVu Sans Mono'"));
    EXPECT_TRUE(mkWaitFor(document->registerEmbeddedFonts()));
    // Must hold before going on, since the loaded family name is dereferenced further down.
    ASSERT_TRUE(document->isFontRegistered(mono));

    // The application's own text is drawn as before.
    EXPECT_EQ(renderWithQPainter(mono), applicationBefore);
    // Only the private name is new to the toolkit.
    const QStringList familiesAfter = QFontDatabase::families();
    for (const QString &family : familiesAfter) {
        if (!familiesBefore.contains(family)) {
            EXPECT_TRUE(family.startsWith(QLatin1String("mkwf-"))) << qPrintable(family);
        }
    }
    EXPECT_TRUE(familiesAfter.contains(*document->loadedFontFamilyName(mono)));
    // Another document neither sees the family nor draws with it.
    EXPECT_FALSE(other->isFontRegistered(mono));
    EXPECT_EQ(renderWebFontDocument(other), otherBefore);
    // The registering document itself draws its serif outlines.
    const QImage own = renderWebFontDocument(document);
    EXPECT_TRUE(hasInk(own));
    // Both documents ask for the same family and the same text, so only the embedded font can make
    // the images differ.
    EXPECT_NE(own, otherBefore);
}

TEST_F(SvgWebFontTest, TextInAWebFontDrawsThatFontsGlyphs)
{
    const QString regular = woff2DataUrl(kWebFontSerif);
    const QString bold = woff2DataUrl(kWebFontSerifBold);
    const auto document = parsedWebFontDocument(
        webFontDocument(fontFace(QStringLiteral("MyFace"), regular), "font-family='MyFace'"));
    // Rendered while MyFace is still unknown, so this shows the fallback font. It must differ from
    // the later render to prove that registration had an effect.
    const QImage beforeRegistration = renderWebFontDocument(document);
    EXPECT_TRUE(mkWaitFor(document->registerEmbeddedFonts()));
    const QImage registered = renderWebFontDocument(document);
    // The same outlines under their installed name give the expected pixels.
    const QImage installed = renderWebFontDocument(
        parsedWebFontDocument(webFontDocument({}, "font-family='DejaVu Serif'")));
    EXPECT_TRUE(hasInk(registered));
    EXPECT_EQ(registered, installed);
    EXPECT_NE(beforeRegistration, registered);

    // Qt picks among the family's faces by weight as it does among installed ones.
    const auto both = parsedWebFontDocument(
        webFontDocument(fontFace(QStringLiteral("MyFace"), regular)
                            + fontFace(QStringLiteral("MyFace"), bold, "bold"),
                        "font-family='MyFace' font-weight='bold'"));
    EXPECT_TRUE(mkWaitFor(both->registerEmbeddedFonts()));
    EXPECT_EQ(renderWebFontDocument(both),
              renderWebFontDocument(parsedWebFontDocument(
                  webFontDocument({}, "font-family='DejaVu Serif' font-weight='bold'"))));
}
