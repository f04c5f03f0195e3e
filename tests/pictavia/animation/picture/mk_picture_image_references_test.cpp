/*
 * Checks which image hrefs a mounted picture resolves, what they decode to and which ones must
 * stay unresolved. Each test wraps an href in a small SVG, supplies asset bytes or a local folder
 * where needed, then mounts the picture and lets the loads settle. Only then does it read the map
 * of resolved images, keyed by href, or paint and sample pixels. Sources must be in place before
 * mounting, because mounting starts the loads.
 */
#include "pictavia/animation/picture/mk_picture_test_access.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "platform/app/mk_app_assets.h"
#include "support/mk_solid_png.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Images are 20 units wide and start 25 apart, so two cover x 0 to 20 and 25 to 45. The href is
// not escaped for XML, so it must hold no apostrophe, ampersand or less-than sign.
QString imageRefsSvg(const QString &href, int count = 1)
{
    QString images;
    for (int index = 0; index < count; ++index) {
        // The href goes in with the last arg call. Put in earlier, an escape such as %20 inside it
        // would be taken for a place marker by the next call.
        images += QStringLiteral("<image x='%1' href='%2' width='20' height='10'/>").arg(index * 25).arg(href);
    }
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='60' height='20'>%1</svg>").arg(images);
}

struct ImageRefsPicture
{
    // Does not mount, so a test can still register bytes in fakeAssets or set the local folder
    // before it calls load().
    explicit ImageRefsPicture(const QString &source, std::shared_ptr<const MkAppAssets> assets = nullptr)
        : fakeAssets(std::make_shared<MkFakeAppAssets>()), state(mkPictureOf(source))
    {
        state.setAppAssets(assets ? std::move(assets) : fakeAssets);
    }
    // Mounts and waits for every load.
    bool load()
    {
        state.mount();
        return mkWaitForPictureImages(state);
    }

    std::shared_ptr<MkFakeAppAssets> fakeAssets;
    AnimatedSvgPictureState state;
};

// The paint size equals the root's 60 by 20, so pixel coordinates are SVG units: (10, 5) is the
// middle of the first image's box.
QImage imageRefsPaint(const AnimatedSvgPictureState &state)
{
    return mkPaintPicture(state, QSize(60, 20));
}

} // namespace

TEST(PictureImageReferences, Base64PngDataUriDraws)
{
    const QString href = QStringLiteral("data:image/png;base64,")
                         + QString::fromLatin1(mkSolidPngBytes(4, 2, QColor(0, 200, 0)).toBase64());
    ImageRefsPicture picture(imageRefsSvg(href));
    ASSERT_TRUE(picture.load());
    // The map holds the image at its decoded 4 by 2. Its ratio is that of the 20 by 10 box, so
    // when painted it fills the box and the sampled middle is green.
    ASSERT_EQ(picture.state.resolvedImages().value(href).size(), QSize(4, 2));
    EXPECT_EQ(imageRefsPaint(picture.state).pixelColor(10, 5), QColor(0, 200, 0));
}

TEST(PictureImageReferences, DataUrisOfTheWrongShapeGiveNothing)
{
    const QString png = QString::fromLatin1(mkSolidPngBytes(3, 3, Qt::blue).toBase64());
    struct Case
    {
        QString href;
        bool draws;
    };
    // White space in the base64 text is skipped, raw or escaped as %0A%20, but characters outside
    // the alphabet spoil the whole image. The media type may be absent, yet one naming plain text
    // is refused although the bytes are a good PNG.
    const Case cases[] = {
        {QStringLiteral("data:image/png;base64,") + png, true},
        {QStringLiteral("data:image/png;base64,") + png.left(8) + QStringLiteral("!!") + png.mid(8), false},
        {QStringLiteral("data:,") + png, false},
        {QStringLiteral("data:text/plain;base64,") + png, false},
        {QStringLiteral("data:;base64,") + png, true},
        {QStringLiteral("data:image/png;base64,") + png.left(8) + QStringLiteral("\n  ") + png.mid(8, 8)
             + QStringLiteral(" \t") + png.mid(16),
         true},
        {QStringLiteral("data:image/png;base64,") + png.left(8) + QStringLiteral("%0A%20") + png.mid(8), true},
        {QStringLiteral("data:image/png;base64,"), false},
    };
    for (const Case &testCase : cases) {
        ImageRefsPicture picture(imageRefsSvg(testCase.href));
        ASSERT_TRUE(picture.load());
        // An attribute's line breaks reach the picture as spaces, so the image is found by count.
        EXPECT_EQ(picture.state.resolvedImages().size(), testCase.draws ? 1 : 0)
            << testCase.href.left(40).toStdString();
    }
}

TEST(PictureImageReferences, PercentEncodedSvgKeepsItsUnicodeText)
{
    const QString nested = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'>"
                                          "<text x='2' y='30' font-size='24'>Gr\u00fc\u00dfe \u65e5\u672c</text></svg>");
    // The text becomes UTF-8 first and is then escaped byte by byte, so the letter ü turns into
    // %C3%BC. A decoder that took each byte for a letter would draw two wrong ones and fail the
    // comparison below.
    const QString href = QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(nested.toUtf8().toPercentEncoding());
    ImageRefsPicture picture(imageRefsSvg(href));
    ASSERT_TRUE(picture.load());
    const QImage image = picture.state.resolvedImages().value(href);
    ASSERT_EQ(image.size(), QSize(120, 40));

    // The same document painted from its own text.
    QImage expected(120, 40, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        // The painter gets its own block because it must let go of the image before the
        // comparison.
        QPainter painter(&expected);
        MkQPainterSvgCanvas canvas(painter);
        AnimatedSvgPainter svgPainter(std::make_shared<SvgDocument>(SvgParser::parse(nested)), {}, {}, {},
                                      std::nullopt, false);
        svgPainter.paint(canvas, QSizeF(120, 40));
    }
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    // Guards the comparison above: if no glyph were drawn, both images would be empty and equal,
    // and the test would prove nothing.
    QImage blank(expected.size(), expected.format());
    blank.fill(Qt::transparent);
    EXPECT_NE(expected, blank) << "the text drew nothing";
}

TEST(PictureImageReferences, NestedSvgSizes)
{
    struct Case
    {
        const char *key;
        const char *root;
        QSize size;
    };
    // Without a size or viewBox the image is 300 by 150. A side over 4096 is cut on its own, so
    // 10000 by 20 becomes 4096 by 20 and the ratio is not kept. A missing or percent side comes
    // from the viewBox, while 12pt counts as plain 12.
    const Case cases[] = {
        {"plain.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5'/></svg>", QSize(300, 150)},
        {"wide.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10000' height='20'/>", QSize(4096, 20)},
        {"box.SVG", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 30'/>", QSize(40, 30)},
        {"units.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='50%' height='12pt' viewBox='0 0 80 60'/>",
         QSize(80, 12)},
    };
    for (const Case &testCase : cases) {
        const QString key = QString::fromUtf8(testCase.key);
        ImageRefsPicture picture(imageRefsSvg(key));
        picture.fakeAssets->setBytes(key, QByteArray(testCase.root));
        ASSERT_TRUE(picture.load());
        EXPECT_EQ(picture.state.resolvedImages().value(key).size(), testCase.size) << testCase.key;
    }
    // Another root, or text that is no SVG, gives nothing.
    for (const char *bytes : {"<html xmlns='http://www.w3.org/1999/xhtml'/>", "not xml at all <<"}) {
        ImageRefsPicture picture(imageRefsSvg(QStringLiteral("bad.svg")));
        picture.fakeAssets->setBytes(QStringLiteral("bad.svg"), QByteArray(bytes));
        ASSERT_TRUE(picture.load());
        EXPECT_TRUE(picture.state.resolvedImages().isEmpty()) << bytes;
    }
}

TEST(PictureImageReferences, OneHrefUsedTwiceLoadsOnce)
{
    ImageRefsPicture picture(imageRefsSvg(QStringLiteral("pic.png"), 2));
    picture.fakeAssets->setBytes(QStringLiteral("pic.png"), mkSolidPngBytes(2, 2, Qt::red));
    ASSERT_TRUE(picture.load());
    EXPECT_EQ(picture.fakeAssets->loadCount(), 1);
    EXPECT_EQ(picture.state.resolvedImages().size(), 1);
    const QImage painted = imageRefsPaint(picture.state);
    // By SVG's default fit the square image becomes 10 by 10 in the middle of its box. It covers x
    // 5 to 15 in the first box and 30 to 40 in the second, so both samples lie on its left edge.
    EXPECT_EQ(painted.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(30, 5), QColor(Qt::red));
}

TEST(PictureImageReferences, FeImageHrefsLoadButElementReferencesDoNot)
{
    const QString source = QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='20'><filter id='f'>"
        "<feImage href='tile.png'/><feImage href='#shape'/></filter>"
        "<rect id='shape' width='10' height='10' filter='url(#f)'/></svg>");
    ImageRefsPicture picture(source);
    picture.fakeAssets->setBytes(QStringLiteral("tile.png"), mkSolidPngBytes(2, 2, Qt::red));
    ASSERT_TRUE(picture.load());
    // The href #shape names an element of the same document. The exact key list and the single
    // load show that it was neither resolved nor requested.
    EXPECT_EQ(picture.state.resolvedImages().keys(), QStringList {QStringLiteral("tile.png")});
    EXPECT_EQ(picture.fakeAssets->loadCount(), 1);
}

TEST(PictureImageReferences, SourceReplacedWhileLoadingDropsTheImage)
{
    const QString href = QStringLiteral("data:image/png;base64,")
                         + QString::fromLatin1(mkSolidPngBytes(800, 800, Qt::red).toBase64());
    ImageRefsPicture picture(imageRefsSvg(href));
    picture.state.mount();
    // The decode is still running: the new source raises the generation.
    picture.state.update(mkPictureOf(imageRefsSvg(QStringLiteral("other.png"))));
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    // Workers finish first, then the event loop runs, so a late result for the old source would
    // have arrived by now. The fake bundle has no bytes for other.png, so an entry in the map
    // could only be the old image.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    EXPECT_TRUE(picture.state.resolvedImages().isEmpty());
}

TEST(PictureImageReferences, RemoteImagesAreNeverRequested)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->abort();
        }
    });
    for (const char *scheme : {"http", "https", "ftp"}) {
        const QString href = QStringLiteral("%1://127.0.0.1:%2/pic.png").arg(QLatin1String(scheme)).arg(server.serverPort());
        ImageRefsPicture picture(imageRefsSvg(href));
        ASSERT_TRUE(picture.load());
        // The counter can move only while the event loop runs, so a connection attempt is given
        // time to arrive.
        QTest::qWait(100);
        EXPECT_TRUE(picture.state.resolvedImages().isEmpty()) << scheme;
        // The image keeps its empty box: nothing else in the picture moves.
        EXPECT_EQ(imageRefsPaint(picture.state).pixelColor(10, 5).alpha(), 0) << scheme;
    }
    EXPECT_EQ(connections, 0);
}

TEST(PictureImageReferences, LocalFilesConfinedToTheirFolderAndAssetsToTheBundle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray bytes = mkSolidPngBytes(2, 2, QColor(255, 128, 0));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app/assets")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("note/pictures")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("notes")));
    // These files all hold the same good PNG, so one that does not draw was refused for its place,
    // not its content. The folder notes begins like the permitted folder note, which catches a
    // check that only compares the start of the path.
    for (const QString &name : {QStringLiteral("local.png"), QStringLiteral("secret.png"),
                                QStringLiteral("app/assets/inside.png"), QStringLiteral("note/here.png"),
                                QStringLiteral("note/pictures/deeper.png"), QStringLiteral("notes/beside.png"),
                                QStringLiteral("note/with space.png")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The link lies inside the permitted folder but its target lies outside, so the place must be
    // judged after following links.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("secret.png")),
                            folder.filePath(QStringLiteral("note/link.png"))));
    // The bundle's root is app/assets itself, yet its keys start with assets/, so a bare
    // inside.png finds nothing.
    const auto bundle = std::make_shared<MkFolderAppAssets>(folder.filePath(QStringLiteral("app/assets")));
    const auto fileHref = [&](const char *name) {
        return QUrl::fromLocalFile(folder.filePath(QString::fromUtf8(name))).toString();
    };
    struct Case
    {
        QString href;
        bool draws;
    };
    // What counts is where a path ends: ./pictures/../here.png comes back into the folder and
    // draws, while ../local.png leaves it. Absolute paths without a scheme are held to the same
    // folder.
    const Case cases[] = {
        {fileHref("note/here.png"), true},
        {fileHref("note/pictures/deeper.png"), true},
        {fileHref("note/../local.png"), false},
        {fileHref("local.png"), false},
        {fileHref("notes/beside.png"), false},
        {fileHref("note/link.png"), false},
        {fileHref("note/nothing.png"), false},
        {QStringLiteral("file:///dev/zero"), false},
        {QStringLiteral("file:///etc/hostname"), false},
        {QStringLiteral("assets/inside.png"), true},
        {QStringLiteral("inside.png"), false},
        {QStringLiteral("../../secret.png"), false},
        {QStringLiteral("assets/../../secret.png"), false},
        // Relative hrefs name the folder's own files, escapes read as the characters they are.
        {QStringLiteral("here.png"), true},
        {QStringLiteral("pictures/deeper.png"), true},
        {QStringLiteral("./pictures/../here.png"), true},
        {QStringLiteral("with%20space.png"), true},
        {QStringLiteral("file:here.png"), true},
        {QStringLiteral("../local.png"), false},
        {QStringLiteral("../notes/beside.png"), false},
        {QStringLiteral("link.png"), false},
        {QStringLiteral("nothing.png"), false},
        {folder.filePath(QStringLiteral("note/here.png")), true},
        {folder.filePath(QStringLiteral("local.png")), false},
    };
    for (const Case &testCase : cases) {
        ImageRefsPicture picture(imageRefsSvg(testCase.href), bundle);
        picture.state.setLocalImageFolder(folder.filePath(QStringLiteral("note")));
        ASSERT_TRUE(picture.load());
        // The map is asked for the href as written, since relative and escaped forms are not
        // rewritten to the path they lead to.
        EXPECT_EQ(picture.state.resolvedImages().contains(testCase.href), testCase.draws)
            << testCase.href.toStdString();
    }
}

TEST(PictureImageReferences, NoLocalFileIsReadWithoutAFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("local.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mkSolidPngBytes(2, 2, Qt::red));
    // Closing writes out the buffered bytes, so a complete PNG is on disk and only the lack of a
    // folder keeps it from loading.
    file.close();
    const QString href = QUrl::fromLocalFile(file.fileName()).toString();
    ImageRefsPicture picture(imageRefsSvg(href));
    ASSERT_TRUE(picture.load());
    EXPECT_TRUE(picture.state.resolvedImages().isEmpty());
}
