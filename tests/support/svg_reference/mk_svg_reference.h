#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// The pixel harness of the SVG engine: a file drawn by our painter the way a picture draws it,
// the same file drawn by rsvg-convert in the same run, and the comparison of the two.

// One row of a collection's manifest.tsv (tests/fixtures/pictavia/svg, .../filters).
struct MkSvgReferenceRow
{
    enum class Kind { shape, text, filter };
    enum class Status { pass, knownDifference, noPeer, later };

    QString file;  // relative to the fixture folder
    Kind kind = Kind::shape;
    Status status = Status::pass;
    // A known difference names the sentence of ours that differs from SVG on purpose; a later
    // row the work that will make it pass.
    QString note;
};

// The rows of a collection's manifest; lines starting with "#" and blank lines are skipped.
QList<MkSvgReferenceRow> mkSvgReferenceManifest(const QString &collection = QStringLiteral("svg"));
QString mkSvgReferenceFixturePath(const QString &file = {}, const QString &collection = QStringLiteral("svg"));
// The fixed sample of icons of @material-design-icons/svg (tools/node_modules) the harness and the
// paint benchmark draw: spread evenly over the sorted files of every style. Empty when the
// package is not installed.
QStringList mkSvgReferenceIconSample(int count = 300);
// The fontconfig file both renderers run under.
QString mkSvgReferenceFontConfig();
// Points this process's fontconfig at the harness's fonts; must run before the application's
// fonts are first used.
void mkUseSvgReferenceFonts();

// What the picture does with an SVG file: parse, theme, decode data: images, register the
// document's fonts, then a new painter (clipped to the viewBox) on a transparent premultiplied
// image of the given size. An error text instead when the file cannot be read or parsed.
struct MkSvgRenderResult
{
    QImage image;
    QString error;
};
MkSvgRenderResult mkRenderSvgWithPictavia(const QString &path, QSize size);
// The picture's size at a width: the height follows the document's width and height, else its
// viewBox, else it is square (as rsvg-convert sizes its output).
QSize mkSvgSizeAtWidth(const QString &path, int width);
// The same file through rsvg-convert at the width (its height follows the picture's aspect).
// The program must be installed: its absence is an error, never a reason to skip.
MkSvgRenderResult mkRenderSvgWithRsvg(const QString &path, int width);

// How far two premultiplied images of one size lie apart.
struct MkSvgPixelDifference
{
    // Share of pixels with a channel more than 16/255 apart.
    double fractionOver16 = 0;
    // The largest channel difference after a 3 × 3 box blur of both, in 1/255.
    int blurredMax = 0;
    // The boxes holding every pixel with alpha, of each image; their largest edge distance.
    int inkBoxDistance = 0;
    // The mean of all channel differences, in 1/255.
    double meanChannelDifference = 0;
    // Share of pixels with a channel more than 24/255 apart.
    double fractionOver24 = 0;
};
MkSvgPixelDifference mkComparePixels(const QImage &expected, const QImage &actual);
// Shape rows: at most 0.5 % of pixels over 16/255 and nothing over 40/255 once blurred. Text
// rows: ink boxes within 2 px and the blurred difference within 64/255. Filter rows, whose blurs
// and colour arithmetic round differently: a mean channel difference of at most 2/255 and at most
// 2 % of pixels over 24/255.
bool mkSvgDifferenceAccepted(const MkSvgPixelDifference &difference, MkSvgReferenceRow::Kind kind);
// expected | difference | actual, side by side, written under the build folder; gives its path.
QString mkWriteSvgReferenceStrip(const QString &name, const QImage &expected, const QImage &actual);
