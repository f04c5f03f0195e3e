/*
 * Renders an SVG with the project's own painter and with the external rsvg-convert, then measures
 * how far apart the two images are. The manifest names the files of a collection, and a row's kind
 * selects the limits that the measured difference is held to. Sizes matter throughout: the
 * comparison reports its worst values for images of unequal size, so mkSvgSizeAtWidth and the
 * painter's viewport share one aspect calculation. The rsvg-convert child gets the reference font
 * configuration by itself, while this process uses it only after mkUseSvgReferenceFonts. Failures
 * come back as error texts, empty lists or fallback sizes, not as exceptions.
 */
#include "support/svg_reference/mk_svg_reference.h"

#include "foundation/mk_async.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_theme_apply.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "support/mk_test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace {

// Rethrowing is how the type behind an exception_ptr is reached. The pointer must not be null, as
// rethrowing a null one is undefined.
QString exceptionMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The images and filter rasters the picture loads and computes ahead of painting, once all of
// them have settled.
struct MkSvgReferenceMaps
{
    AnimatedSvgPainter::ImageMap decoded;
    AnimatedSvgPainter::ImageMap lighting;
    AnimatedSvgPainter::ImageMap displacement;
};

// Mounts a picture state of its own for the source text and copies out its maps, since the painter
// takes these rasters ready-made.
MkSvgReferenceMaps loadPictureMaps(const QString &source)
{
    AnimatedSvgPicture picture;
    picture.source = source;
    AnimatedSvgPictureState state(picture);
    state.mount();
    QElapsedTimer timer;
    timer.start();
    // Polls by running this thread's event loop, so results delivered through it can arrive. After
    // 30 seconds the maps are returned as they stand, without an error.
    while ((state.isLoadingImages() || !state.pendingImageHrefs().isEmpty()) && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return {state.resolvedImages(), state.lightingImages(), state.displacementImages()};
}

// Each channel of the premultiplied pixel.
int channel(QRgb pixel, int index)
{
    // Index 0 is alpha, so a loop over 0 to 3 compares coverage as well as colour. QImage::pixel
    // returns the stored values of a premultiplied image without dividing alpha out.
    switch (index) {
    case 0:
        return qAlpha(pixel);
    case 1:
        return qRed(pixel);
    case 2:
        return qGreen(pixel);
    default:
        return qBlue(pixel);
    }
}

// Replaces each pixel by the truncated mean of its 3x3 neighbourhood, which dilutes isolated
// differences and keeps those that cover an area.
QImage boxBlurred(const QImage &image)
{
    QImage blurred(image.size(), QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sums[4] = {0, 0, 0, 0};
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx;
                    const int sy = y + dy;
                    // Neighbours outside the image are left out of both sum and count, so the
                    // divisor is 9 inside, 6 along an edge and 4 in a corner of a larger image;
                    // borders do not fade.
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) {
                        continue;
                    }
                    const QRgb pixel = image.pixel(sx, sy);
                    for (int index = 0; index < 4; ++index) {
                        sums[index] += channel(pixel, index);
                    }
                    ++count;
                }
            }
            // qRgba takes alpha last, while channel() has it at index 0.
            blurred.setPixel(x, y, qRgba(sums[1] / count, sums[2] / count, sums[3] / count, sums[0] / count));
        }
    }
    return blurred;
}

// The smallest rectangle around all pixels with alpha above 16, so very faint antialiasing does
// not widen it. Without such a pixel the box stays null, which the comparison tests for.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 16) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace

QString mkSvgReferenceFixturePath(const QString &file, const QString &collection)
{
    return mkTestFixturePath(QStringLiteral("pictavia/") + collection + u'/' + file);
}

// Picks icons at even distances through the sorted list: 10 icons and a count of 3 give step 3 and
// indices 0, 3 and 6. The count must be above zero because it divides. Too few icons, as when the
// folder is absent, give an empty list.
QStringList mkSvgReferenceIconSample(int count)
{
    const QString root = mkTestSourcePath(QStringLiteral("tools/node_modules/@material-design-icons/svg"));
    QStringList icons;
    QDirIterator iterator(root, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        icons.append(iterator.next());
    }
    if (icons.size() < count) {
        return {};
    }
    // Directory iteration has no fixed order; sorting keeps the sample the same between runs.
    std::sort(icons.begin(), icons.end());
    const qsizetype step = icons.size() / count;
    QStringList sample;
    for (int index = 0; index < count; ++index) {
        sample.append(icons.at(index * step));
    }
    return sample;
}

QString mkSvgReferenceFontConfig()
{
    return mkSvgReferenceFixturePath(QStringLiteral("fonts.conf"));
}

// Fontconfig reads this variable when it initialises, so call this before anything in the process
// loads fonts.
void mkUseSvgReferenceFonts()
{
    qputenv("FONTCONFIG_FILE", QFile::encodeName(mkSvgReferenceFontConfig()));
}

// Reads tab-separated rows of file, kind, status and note. A file that cannot be opened gives the
// same empty list as one without rows.
QList<MkSvgReferenceRow> mkSvgReferenceManifest(const QString &collection)
{
    QList<MkSvgReferenceRow> rows;
    QFile file(mkSvgReferenceFixturePath(QStringLiteral("manifest.tsv"), collection));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return rows;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Only a # in the first column marks a comment; an indented one is read as a row.
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const QStringList fields = line.split(u'\t');
        MkSvgReferenceRow row;
        row.file = fields.value(0).trimmed();
        const QString kind = fields.value(1).trimmed();
        // A missing or unknown word falls through to shape here and to pass below, so a line
        // holding just a file name is a shape expected to pass.
        row.kind = kind == u"text"     ? MkSvgReferenceRow::Kind::text
                   : kind == u"filter" ? MkSvgReferenceRow::Kind::filter
                                       : MkSvgReferenceRow::Kind::shape;
        const QString status = fields.value(2).trimmed();
        row.status = status == u"known"    ? MkSvgReferenceRow::Status::knownDifference
                     : status == u"nopeer" ? MkSvgReferenceRow::Status::noPeer
                     : status == u"later"  ? MkSvgReferenceRow::Status::later
                                           : MkSvgReferenceRow::Status::pass;
        row.note = fields.value(3).trimmed();
        rows.append(row);
    }
    return rows;
}

namespace {

// Height over width of the picture's own size, or of its viewBox; 1 when it has neither.
double svgReferenceAspect(const SvgDocument &document)
{
    // Both lengths must be present and positive, otherwise the viewBox decides: 300 by 100 gives
    // 1/3.
    if (document.width() && document.height() && *document.width() > 0 && *document.height() > 0) {
        return *document.height() / *document.width();
    }
    if (document.viewBox() && document.viewBox()->width() > 0) {
        return document.viewBox()->height() / document.viewBox()->width();
    }
    return 1;
}

} // namespace

// On failure the result carries an error text and a null image.
MkSvgRenderResult mkRenderSvgWithPictavia(const QString &path, QSize size)
{
    MkSvgRenderResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read ") + path;
        return result;
    }
    std::shared_ptr<SvgDocument> document;
    const QString source = QString::fromUtf8(file.readAll());
    try {
        document = std::make_shared<SvgDocument>(SvgParser::parse(source));
        applySvgTheme(*document);
        // Waited for before painting, so that text can use the embedded fonts. An exception from
        // parsing, theming or this step becomes the result's error.
        mkWaitFor(document->registerEmbeddedFonts());
    } catch (...) {
        result.error = exceptionMessage(std::current_exception());
        return result;
    }
    result.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. Transparent is also the background rsvg-convert
    // leaves by default, and alpha is compared too.
    result.image.fill(Qt::transparent);
    QPainter target(&result.image);
    MkQPainterSvgCanvas canvas(target);
    const MkSvgReferenceMaps maps = loadPictureMaps(source);
    AnimatedSvgPainter painter(document, maps.decoded, maps.lighting, maps.displacement,
                               std::nullopt, false, true);
    // rsvg-convert zooms the picture by the width alone and rounds the height of its image: the
    // picture is drawn at its own aspect from the top, not fitted into the rounded height.
    QSizeF viewport(size);
    const double exactHeight = size.width() * svgReferenceAspect(*document);
    // At width 100 and aspect 1/3 the exact height 33.33 replaces a rounded 33. A requested height
    // one pixel or more away is kept as a deliberate choice of size.
    if (std::abs(exactHeight - size.height()) < 1) {
        viewport.setHeight(exactHeight);
    }
    painter.paint(canvas, viewport);
    return result;
}

QSize mkSvgSizeAtWidth(const QString &path, int width)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QSize(width, width);
    }
    try {
        const SvgDocument document = SvgParser::parse(QString::fromUtf8(file.readAll()));
        // Width 64 at aspect 1/3 gives 21.33, rounded to 21. The minimum of 1 keeps very flat
        // pictures from getting an empty image.
        return QSize(width, std::max(1, int(std::lround(width * svgReferenceAspect(document)))));
    } catch (...) {
        return QSize(width, width);
    }
}

// Passes only the width, so rsvg-convert derives the height itself; the font configuration is set
// for the child alone.
MkSvgRenderResult mkRenderSvgWithRsvg(const QString &path, int width)
{
    MkSvgRenderResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), mkSvgReferenceFontConfig());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("rsvg-convert"),
                  {QStringLiteral("--width"), QString::number(width), QStringLiteral("--format"),
                   QStringLiteral("png"), path});
    if (!process.waitForStarted(10000)) {
        result.error = QStringLiteral("rsvg-convert could not be started (install librsvg2-bin): ")
                       + process.errorString();
        return result;
    }
    // Gives the child end-of-file on its standard input, so it cannot wait for data there.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        result.error = QStringLiteral("rsvg-convert failed: ")
                       + QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    const QImage image = QImage::fromData(process.readAllStandardOutput(), "PNG");
    if (image.isNull()) {
        result.error = QStringLiteral("rsvg-convert gave no image");
        return result;
    }
    result.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

MkSvgPixelDifference mkComparePixels(const QImage &expected, const QImage &actual)
{
    MkSvgPixelDifference difference;
    // Nothing can be compared pixel by pixel here, so the values are set beyond the limits of
    // every kind.
    if (expected.size() != actual.size() || expected.isNull()) {
        difference.fractionOver16 = 1;
        difference.blurredMax = 255;
        difference.inkBoxDistance = std::max(expected.width(), expected.height());
        difference.meanChannelDifference = 255;
        difference.fractionOver24 = 1;
        return difference;
    }
    // In one common premultiplied format, colour hidden under zero alpha is zero and cannot count
    // as a difference.
    const QImage left = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = actual.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 over = 0;
    qint64 over24 = 0;
    qint64 channelSum = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb a = left.pixel(x, y);
            const QRgb b = right.pixel(x, y);
            int largest = 0;
            for (int index = 0; index < 4; ++index) {
                const int apart = std::abs(channel(a, index) - channel(b, index));
                largest = std::max(largest, apart);
                channelSum += apart;
            }
            // A pixel counts once, by its worst channel: 20 apart raises the first counter but not
            // the second.
            over += largest > 16 ? 1 : 0;
            over24 += largest > 24 ? 1 : 0;
        }
    }
    const double pixels = double(left.width()) * left.height();
    difference.fractionOver16 = double(over) / pixels;
    difference.fractionOver24 = double(over24) / pixels;
    difference.meanChannelDifference = double(channelSum) / (pixels * 4);
    // One interior pixel that is 255 apart shrinks to 28 after the blur, while a 3x3 block of them
    // still gives 255 at its centre.
    const QImage blurredLeft = boxBlurred(left);
    const QImage blurredRight = boxBlurred(right);
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb a = blurredLeft.pixel(x, y);
            const QRgb b = blurredRight.pixel(x, y);
            for (int index = 0; index < 4; ++index) {
                difference.blurredMax =
                    std::max(difference.blurredMax, std::abs(channel(a, index) - channel(b, index)));
            }
        }
    }
    const QRect leftBox = inkBox(left);
    const QRect rightBox = inkBox(right);
    // Ink in only one image counts as the longer image side; if neither has ink, the field keeps
    // its initial value.
    if (leftBox.isNull() != rightBox.isNull()) {
        difference.inkBoxDistance = std::max(left.width(), left.height());
    } else if (!leftBox.isNull()) {
        difference.inkBoxDistance = std::max({std::abs(leftBox.left() - rightBox.left()),
                                              std::abs(leftBox.top() - rightBox.top()),
                                              std::abs(leftBox.right() - rightBox.right()),
                                              std::abs(leftBox.bottom() - rightBox.bottom())});
    }
    return difference;
}

// Limits are inclusive. Text is judged by its ink box and blurred difference, without counting
// differing pixels; filters by their mean and the share of pixels over 24.
bool mkSvgDifferenceAccepted(const MkSvgPixelDifference &difference, MkSvgReferenceRow::Kind kind)
{
    if (kind == MkSvgReferenceRow::Kind::text) {
        return difference.inkBoxDistance <= 2 && difference.blurredMax <= 64;
    }
    if (kind == MkSvgReferenceRow::Kind::filter) {
        return difference.meanChannelDifference <= 2 && difference.fractionOver24 <= 0.02;
    }
    // In a 100 by 100 image, 0.005 allows 50 pixels over 16.
    return difference.fractionOver16 <= 0.005 && difference.blurredMax <= 40;
}

// Writes expected, difference and actual side by side, each panel as large as the larger image,
// and returns the PNG's path.
QString mkWriteSvgReferenceStrip(const QString &name, const QImage &expected, const QImage &actual)
{
    const int width = std::max(expected.width(), actual.width());
    const int height = std::max(expected.height(), actual.height());
    QImage strip(width * 3, height, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    QImage difference(width, height, QImage::Format_ARGB32_Premultiplied);
    difference.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The sizes may differ; positions outside an image count as transparent.
            const QRgb a = expected.valid(x, y) ? expected.pixel(x, y) : 0;
            const QRgb b = actual.valid(x, y) ? actual.pixel(x, y) : 0;
            int largest = 0;
            for (int index = 0; index < 4; ++index) {
                largest = std::max(largest, std::abs(channel(a, index) - channel(b, index)));
            }
            if (largest > 16) {
                // Red deepens with the difference: 17 gives a pale 255, 238, 238 and 255 gives
                // pure red, while 16 or less stays white.
                difference.setPixel(x, y, qRgb(255, 255 - largest, 255 - largest));
            }
        }
    }
    {
        // The inner scope ends the painter before the strip is saved.
        QPainter painter(&strip);
        painter.drawImage(0, 0, expected);
        painter.drawImage(width, 0, difference);
        painter.drawImage(2 * width, 0, actual);
    }
    const QString folder = mkTestBinaryPath(QStringLiteral("svg_reference_failures"));
    QDir().mkpath(folder);
    QString safeName = name;
    // A slash would point into a subfolder that is not created: "a/b.svg" becomes "a_b.svg.png".
    // Names that differ only in this character share one file.
    safeName.replace(u'/', u'_');
    const QString path = folder + u'/' + safeName + QStringLiteral(".png");
    strip.save(path);
    return path;
}
