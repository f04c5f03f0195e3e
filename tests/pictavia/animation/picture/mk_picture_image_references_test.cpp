#include "pictavia/animation/picture/mk_picture_test_access.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "platform/app/mk_app_assets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QByteArray imageRefsPng(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QString imageRefsSvg(const QString &href, int count = 1)
{
    QString images;
    for (int index = 0; index < count; ++index) {
        images += QStringLiteral("<image x='%1' href='%2' width='20' height='10'/>").arg(index * 25).arg(href);
    }
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='60' height='20'>%1</svg>").arg(images);
}

struct ImageRefsPicture
{
    explicit ImageRefsPicture(const QString &source, std::shared_ptr<const MkAppAssets> assets = nullptr)
        : fakeAssets(std::make_shared<MkFakeAppAssets>()), state(mkPictureOf(source))
    {
        state.setAppAssets(assets ? std::move(assets) : fakeAssets);
        state.setImageTransferTimeout(std::chrono::milliseconds(400));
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

QImage imageRefsPaint(const AnimatedSvgPictureState &state)
{
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    state.paint(painter, QRectF(0, 0, 60, 20));
    return image;
}

// A static file server on the loopback interface for one test.
class ImageRefsHttpServer
{
public:
    explicit ImageRefsHttpServer(const QString &folder)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"),
                                                    QStringLiteral("http.server"), QStringLiteral("0"),
                                                    QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                    QStringLiteral("--directory"), folder});
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QByteArray output;
        while (m_port == 0 && m_process.waitForReadyRead(10000)) {
            output += m_process.readAll();
            const QRegularExpressionMatch match = portLine.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
            }
        }
    }
    ~ImageRefsHttpServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace

TEST(PictureImageReferences, Base64PngDataUriDraws)
{
    const QString href = QStringLiteral("data:image/png;base64,")
                         + QString::fromLatin1(imageRefsPng(4, 2, QColor(0, 200, 0)).toBase64());
    ImageRefsPicture picture(imageRefsSvg(href));
    ASSERT_TRUE(picture.load());
    ASSERT_EQ(picture.state.resolvedImages().value(href).size(), QSize(4, 2));
    EXPECT_EQ(imageRefsPaint(picture.state).pixelColor(10, 5), QColor(0, 200, 0));
}

TEST(PictureImageReferences, DataUrisOfTheWrongShapeGiveNothing)
{
    const QString png = QString::fromLatin1(imageRefsPng(3, 3, Qt::blue).toBase64());
    struct Case
    {
        QString href;
        bool draws;
    };
    const Case cases[] = {
        {QStringLiteral("data:image/png;base64,") + png, true},
        {QStringLiteral("data:image/png;base64,") + png.left(8) + QStringLiteral("!!") + png.mid(8), false},
        {QStringLiteral("data:,") + png, false},
        {QStringLiteral("data:text/plain;base64,") + png, false},
        {QStringLiteral("data:;base64,") + png, true},
        {QStringLiteral("data:image/png;base64,"), false},
    };
    for (const Case &testCase : cases) {
        ImageRefsPicture picture(imageRefsSvg(testCase.href));
        ASSERT_TRUE(picture.load());
        EXPECT_EQ(picture.state.resolvedImages().contains(testCase.href), testCase.draws)
            << testCase.href.left(40).toStdString();
    }
}

TEST(PictureImageReferences, PercentEncodedSvgKeepsItsUnicodeText)
{
    const QString nested = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'>"
                                          "<text x='2' y='30' font-size='24'>Gr\u00fc\u00dfe \u65e5\u672c</text></svg>");
    const QString href = QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(nested.toUtf8().toPercentEncoding());
    ImageRefsPicture picture(imageRefsSvg(href));
    ASSERT_TRUE(picture.load());
    const QImage image = picture.state.resolvedImages().value(href);
    ASSERT_EQ(image.size(), QSize(120, 40));

    // The same document painted from its own text.
    QImage expected(120, 40, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        MkQPainterSvgCanvas canvas(painter);
        AnimatedSvgPainter svgPainter(std::make_shared<SvgDocument>(SvgParser::parse(nested)), {}, {}, {}, {},
                                      std::nullopt, false);
        svgPainter.paint(canvas, QSizeF(120, 40));
    }
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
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
    picture.fakeAssets->setBytes(QStringLiteral("pic.png"), imageRefsPng(2, 2, Qt::red));
    ASSERT_TRUE(picture.load());
    EXPECT_EQ(picture.fakeAssets->loadCount(), 1);
    EXPECT_EQ(picture.state.resolvedImages().size(), 1);
    const QImage painted = imageRefsPaint(picture.state);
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
    picture.fakeAssets->setBytes(QStringLiteral("tile.png"), imageRefsPng(2, 2, Qt::red));
    ASSERT_TRUE(picture.load());
    EXPECT_EQ(picture.state.resolvedImages().keys(), QStringList {QStringLiteral("tile.png")});
    EXPECT_EQ(picture.fakeAssets->loadCount(), 1);
}

TEST(PictureImageReferences, SourceReplacedWhileLoadingDropsTheImage)
{
    const QString href = QStringLiteral("data:image/png;base64,")
                         + QString::fromLatin1(imageRefsPng(800, 800, Qt::red).toBase64());
    ImageRefsPicture picture(imageRefsSvg(href));
    picture.state.mount();
    // The decode is still running: the new source raises the generation.
    picture.state.update(mkPictureOf(imageRefsSvg(QStringLiteral("other.png"))));
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    EXPECT_TRUE(picture.state.resolvedImages().isEmpty());
}

TEST(PictureImageReferences, LoopbackServerImages)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile png(folder.filePath(QStringLiteral("pic.png")));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(imageRefsPng(3, 3, QColor(0, 0, 255)));
    png.close();
    QFile huge(folder.filePath(QStringLiteral("huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // A valid PNG followed by padding, so only the cap can refuse it.
    huge.write(imageRefsPng(3, 3, QColor(0, 0, 255)));
    huge.write(QByteArray(AnimatedSvgPictureState::kMaxImageBytes + 1024, '\0'));
    huge.close();

    ImageRefsHttpServer server(folder.path());
    ASSERT_NE(server.port(), 0) << "python3 -m http.server did not start";
    struct Case
    {
        const char *path;
        bool draws;
    };
    for (const Case testCase : {Case {"pic.png", true}, Case {"absent.png", false}, Case {"huge.png", false}}) {
        const QString href = server.url(QString::fromUtf8(testCase.path));
        ImageRefsPicture picture(imageRefsSvg(href));
        ASSERT_TRUE(picture.load());
        EXPECT_EQ(picture.state.resolvedImages().contains(href), testCase.draws) << testCase.path;
        if (testCase.draws) {
            EXPECT_EQ(imageRefsPaint(picture.state).pixelColor(10, 5), QColor(0, 0, 255));
        }
    }
}

TEST(PictureImageReferences, ServerThatNeverAnswersGivesNothingAfterTheTimeout)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString href = QStringLiteral("http://127.0.0.1:%1/pic.png").arg(silent.serverPort());
    ImageRefsPicture picture(imageRefsSvg(href));
    picture.state.mount();
    EXPECT_TRUE(picture.state.pendingImageHrefs().contains(href));
    ASSERT_TRUE(mkWaitForPictureImages(picture.state, 10000));
    EXPECT_TRUE(picture.state.resolvedImages().isEmpty());
}

TEST(PictureImageReferences, LocalFilesAndAssetsConfinedToTheBundle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray bytes = imageRefsPng(2, 2, QColor(255, 128, 0));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app/assets")));
    for (const QString &name : {QStringLiteral("local.png"), QStringLiteral("secret.png"),
                                QStringLiteral("app/assets/inside.png")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const auto bundle = std::make_shared<MkFolderAppAssets>(folder.filePath(QStringLiteral("app/assets")));
    struct Case
    {
        QString href;
        bool draws;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(folder.filePath(QStringLiteral("local.png"))).toString(), true},
        {QUrl::fromLocalFile(folder.filePath(QStringLiteral("nothing.png"))).toString(), false},
        {QStringLiteral("file:///dev/zero"), false},
        {QStringLiteral("assets/inside.png"), true},
        {QStringLiteral("inside.png"), false},
        {QStringLiteral("../../secret.png"), false},
        {QStringLiteral("assets/../../secret.png"), false},
    };
    for (const Case &testCase : cases) {
        ImageRefsPicture picture(imageRefsSvg(testCase.href), bundle);
        ASSERT_TRUE(picture.load());
        EXPECT_EQ(picture.state.resolvedImages().contains(testCase.href), testCase.draws)
            << testCase.href.toStdString();
    }
}
