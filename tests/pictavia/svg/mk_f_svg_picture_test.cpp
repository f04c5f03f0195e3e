/*
 * Checks which of two roads FSvgPicture takes for a text, and what it lays out and paints on each.
 * A text with animation or transition content is held at once as animatedPicture(), while a still
 * text goes to staticView(), resolves later and shows a placeholder until shownPicture() is set.
 * The helpers paint on a white image, so untouched pixels tell an empty box from a drawn picture,
 * and they keep the event loop running while a picture resolves. The still road shares the cache
 * of svg(), so its counters are compared with earlier readings and not with fixed numbers.
 */
#include "pictavia/svg/mk_f_svg_picture.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "pictavia/src/mk_cache.h"
#include "pictavia/svg/mk_static_svg_view.h"

#include "platform/window/mk_frame_scheduler.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A 100 x 50 picture: red on its left half, blue on its right half.
const QString kStillPicture = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\">"
    "<rect width=\"50\" height=\"50\" fill=\"#ff0000\"/>"
    "<rect x=\"50\" width=\"50\" height=\"50\" fill=\"#0000ff\"/></svg>");

// Takes the image size as the room on offer and paints into the box that layoutSize() answers, not
// into the whole image. For kStillPicture and 200 x 100 that box is 200 x 50 once the picture is
// shown, so the rows from 50 down stay white.
QImage paintedPicture(const FSvgPicture &picture, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QSizeF laidOut = picture.layoutSize(QSizeF(size));
    picture.paint(painter, QRectF(QPointF(0, 0), laidOut));
    // The returned image is made before local objects are destroyed, so the painter has to let go
    // of it here.
    painter.end();
    return image;
}

bool onlyWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() gives alpha, red, green and blue from the highest byte down, so only opaque
            // white passes. An image without pixels counts as white.
            if (image.pixel(x, y) != 0xFFFFFFFFu) {
                return false;
            }
        }
    }
    return true;
}

bool waitForShownPicture(const FSvgPicture &picture)
{
    // qWaitFor handles events while it polls, which lets the resolution arrive. After 5000 ms it
    // gives false, and callers assert on it because they use the pointer next.
    return QTest::qWaitFor([&] { return picture.shownPicture() != nullptr; }, 5000);
}

bool waitForResolution(const StaticSvgView &view)
{
    // A failed resolution ends the wait as well, so a caller still has to look at hasError().
    return QTest::qWaitFor([&] { return !view.isResolutionPending(); }, 5000);
}

// Bytes as they are, for sources that are not valid UTF-8.
class RawBytesLoader : public SvgLoader
{
public:
    explicit RawBytesLoader(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    bool equals(const SvgLoader &other) const override
    {
        // The cast gives null for a loader of another kind, which then compares as unequal.
        // Equality and hash both go by the bytes alone, so equal loaders have equal hashes.
        const auto *raw = dynamic_cast<const RawBytesLoader *>(&other);
        return raw && raw->m_bytes == m_bytes;
    }
    size_t hash(size_t seed) const override { return qHash(m_bytes, seed); }

protected:
    QFuture<QByteArray> produceBytes(const QVariant &) const override
    {
        // The future is finished from the start, so no thread has to deliver the bytes.
        return QtFuture::makeReadyFuture(m_bytes);
    }

private:
    QByteArray m_bytes;
};

} // namespace

TEST(FSvgPicture, AnimatedTextsTakeThePlayingRoadWithoutViewBoxClip)
{
    // The first text is animated by an element, the second only by a transition in its style
    // sheet; either is enough for the animated road.
    const QString animated[] = {
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                       "<rect width=\"10\" height=\"10\"><animate attributeName=\"x\" to=\"5\" dur=\"1s\"/>"
                       "</rect></svg>"),
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                       "<style>rect { transition: fill 1s }</style><rect width=\"10\" height=\"10\"/></svg>"),
    };
    for (const QString &text : animated) {
        const FSvgPicture picture(text);
        EXPECT_EQ(picture.road(), FSvgPicture::Road::animated) << qPrintable(text);
        ASSERT_TRUE(picture.animatedPicture());
        EXPECT_EQ(picture.staticView(), nullptr);
        // These two flags are the reverse of those on the still road, where the picture does not
        // play and is clipped to its view box.
        EXPECT_TRUE(picture.animatedPicture()->widget().autoPlay);
        EXPECT_FALSE(picture.animatedPicture()->widget().clipToViewBox);
        EXPECT_TRUE(picture.animatedPicture()->document());
        // The detector sends the text here; it keeps its animations only when they are read.
        EXPECT_EQ(picture.animatedPicture()->hasAnimations(), picture.animatedPicture()->timeline() != nullptr);
    }
}

TEST(FSvgPicture, StillTextShowsThePlaceholderThenThePicture)
{
    const FSvgPicture picture(kStillPicture);
    EXPECT_EQ(picture.road(), FSvgPicture::Road::still);
    ASSERT_TRUE(picture.staticView());
    EXPECT_TRUE(picture.staticView()->isShowingPlaceholder());
    // Until the picture is resolved the box has the full width and no height, so the painting that
    // follows leaves no mark.
    EXPECT_EQ(picture.layoutSize(QSizeF(200, 300)), QSizeF(200, 0));
    EXPECT_TRUE(onlyWhite(paintedPicture(picture, QSize(200, 100))));

    ASSERT_TRUE(waitForShownPicture(picture));
    const AnimatedSvgPictureState &shown = *picture.shownPicture();
    EXPECT_FALSE(shown.widget().autoPlay);
    EXPECT_TRUE(shown.widget().clipToViewBox);
    // The full width and the picture's own height; the picture is fitted and centred inside.
    EXPECT_EQ(picture.layoutSize(QSizeF(200, 300)), QSizeF(200, 50));
    const QImage image = paintedPicture(picture, QSize(200, 100));
    // The 100 x 50 picture keeps its scale in the 200 x 50 box and starts at x = (200 - 100) / 2 =
    // 50. Red covers x from 50 to 99 and blue from 100 to 149, while x = 25 lies in the left
    // margin and y = 75 lies below the box.
    EXPECT_EQ(image.pixel(75, 25), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(125, 25), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(25, 25), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(100, 75), 0xFFFFFFFFu);
}

TEST(FSvgPicture, InvalidXmlShowsTheEmptyBoxOnBothRoads)
{
    // The rect is never closed, so the XML is malformed. Nothing in it is animated, so the error
    // is known only after the resolution and has to be waited for.
    const FSvgPicture still(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect></svg>"));
    ASSERT_TRUE(still.staticView());
    ASSERT_TRUE(waitForResolution(*still.staticView()));
    ASSERT_TRUE(still.staticView()->resolution());
    EXPECT_TRUE(still.staticView()->resolution()->hasError());
    EXPECT_TRUE(still.staticView()->isShowingPlaceholder());
    EXPECT_EQ(still.layoutSize(QSizeF(200, 300)), QSizeF(200, 0));
    EXPECT_TRUE(onlyWhite(paintedPicture(still, QSize(200, 100))));

    // This text is read at construction, so the absent document can be checked without a wait.
    const FSvgPicture animated(QStringLiteral("<svg><rect><animate attributeName=\"x\"></svg>"));
    EXPECT_EQ(animated.road(), FSvgPicture::Road::animated);
    ASSERT_TRUE(animated.animatedPicture());
    EXPECT_FALSE(animated.animatedPicture()->document());
    EXPECT_EQ(animated.layoutSize(QSizeF(200, 300)), QSizeF(200, 0));
    EXPECT_FALSE(animated.acceptsPointerInput());
    EXPECT_TRUE(onlyWhite(paintedPicture(animated, QSize(200, 100))));
}

TEST(FSvgPicture, InvalidUtf8InACommentStillShowsThePicture)
{
    QByteArray bytes = kStillPicture.toUtf8();
    // The comment goes in just before the first rect, inside the root element. In UTF-8 \xe9 must
    // be followed by continuation bytes and \xff never occurs, so decoding puts U+FFFD in their
    // place. The space after each escape also ends it, as a hex escape takes in all hex digits
    // that follow.
    bytes.insert(bytes.indexOf("<rect"), QByteArray("<!-- caf\xe9 \xff -->"));
    SvgPicture source;
    source.loader = std::make_shared<RawBytesLoader>(bytes);
    StaticSvgView view(source);
    view.mount();
    ASSERT_TRUE(waitForResolution(view));
    ASSERT_TRUE(view.resolution());
    EXPECT_FALSE(view.resolution()->hasError());
    EXPECT_TRUE(view.resolution()->svgText()->contains(QChar(0xFFFD)));
    ASSERT_TRUE(view.resolvedPicture());
    EXPECT_TRUE(view.resolvedPicture()->document());
}

TEST(FSvgPicture, AnEqualTextKeepsThePictureAndADifferentOneWaitsForItsOwn)
{
    FSvgPicture picture(kStillPicture);
    ASSERT_TRUE(waitForShownPicture(picture));
    const AnimatedSvgPictureState *shown = picture.shownPicture();
    // Earlier tests in the same process may have raised these counters, so only the difference
    // counts.
    const qint64 misses = svg().cache.stats.misses;
    const qint64 hits = svg().cache.stats.hits;

    // An equal text must leave the very same state object in place. Unchanged hits as well as
    // misses show that the cache was not even asked.
    picture.setString(QString(kStillPicture));
    EXPECT_EQ(picture.shownPicture(), shown);
    // Runs the event loop for a moment, so that a replacement arriving late would be noticed.
    QTest::qWait(20);
    EXPECT_EQ(picture.shownPicture(), shown);
    EXPECT_EQ(svg().cache.stats.misses, misses);
    EXPECT_EQ(svg().cache.stats.hits, hits);

    QString greener = kStillPicture;
    greener.replace(QStringLiteral("#ff0000"), QStringLiteral("#00ff00"));
    picture.setString(greener);
    EXPECT_EQ(picture.road(), FSvgPicture::Road::still);
    // The old picture is dropped at once: the new text starts with the placeholder and costs one
    // cache miss.
    EXPECT_TRUE(picture.staticView()->isShowingPlaceholder());
    EXPECT_EQ(svg().cache.stats.misses, misses + 1);
    ASSERT_TRUE(waitForShownPicture(picture));
    EXPECT_EQ(paintedPicture(picture, QSize(200, 100)).pixel(75, 25), 0xFF00FF00u);
}

TEST(FSvgPicture, GainingAnAnimationSwitchesRoads)
{
    FSvgPicture picture(kStillPicture);
    QString animated = kStillPicture;
    // The closing tag occurs once, so the set element becomes the last child of the root.
    animated.replace(QStringLiteral("</svg>"),
                     QStringLiteral("<set attributeName=\"x\" to=\"1\"/></svg>"));
    // The switch happens inside setString(), without waiting for the still picture to resolve, and
    // it works in both directions.
    picture.setString(animated);
    EXPECT_EQ(picture.road(), FSvgPicture::Road::animated);
    EXPECT_EQ(picture.staticView(), nullptr);
    ASSERT_TRUE(picture.animatedPicture());
    EXPECT_EQ(picture.animatedPicture()->widget().source, animated);
    picture.setString(kStillPicture);
    EXPECT_EQ(picture.road(), FSvgPicture::Road::still);
    EXPECT_EQ(picture.animatedPicture(), nullptr);
}

TEST(FSvgPicture, SourceKindsAndKeys)
{
    EXPECT_EQ(fSvgSourceTypeText(FSvgSourceType::string), QStringLiteral("_FSvgSourceType.string"));
    EXPECT_EQ(renderingStrategyText(RenderingStrategy::picture), QStringLiteral("RenderingStrategy.picture"));
    FSvgPicture picture(kStillPicture);
    // The key follows the text: setting an equal text keeps it, and another text changes it.
    const size_t key = picture.sourceCacheKey();
    picture.setString(QString(kStillPicture));
    EXPECT_EQ(picture.sourceCacheKey(), key);
    picture.setString(QStringLiteral("<svg/>"));
    EXPECT_NE(picture.sourceCacheKey(), key);
}

// Mermaid's shared style sheet always defines @keyframes and an endless animation for edge
// classes that a plain diagram never uses: such a picture animates nothing, so it asks for no
// frame while it is shown and idle.
TEST(FSvgPicture, MermaidDiagramsWithUnusedKeyframesAskForNoFrames)
{
    MkManualFrameScheduler frames;
    MkFrameScheduler::install(&frames);
    // Runs on an early return from an assertion too. It is declared after the scheduler, so it
    // uninstalls the scheduler before that is destroyed.
    const auto restore = qScopeGuard([] { MkFrameScheduler::install(nullptr); });
    const QDir folder(mkTestSourcePath(QStringLiteral("tests/fixtures/pictavia/svg/mermaid")));
    const QStringList files = folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        QFile input(folder.filePath(file));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString svg = QString::fromUtf8(input.readAll());
        // A fixture without keyframes would pass without showing anything, so it is refused here.
        ASSERT_TRUE(svg.contains(QLatin1String("@keyframes"))) << file.toStdString();
        FSvgPicture picture(svg);
        ASSERT_TRUE(waitForShownPicture(picture)) << file.toStdString();
        // Read only after the picture is shown, so frames requested during loading do not count.
        const int requestsBefore = frames.frameRequests();
        // Each round paints, runs a frame and handles events, which gives a picture that keeps
        // itself going three chances to ask again.
        for (int frame = 0; frame < 3; ++frame) {
            paintedPicture(picture, QSize(200, 200));
            frames.pumpFrame();
            QTest::qWait(20);
        }
        EXPECT_FALSE(frames.isFrameRequested()) << file.toStdString();
        EXPECT_EQ(frames.frameRequests(), requestsBefore) << file.toStdString();
        const AnimatedSvgPictureState *shown = picture.shownPicture();
        ASSERT_NE(shown, nullptr) << file.toStdString();
        EXPECT_EQ(shown->timeline(), nullptr) << file.toStdString();
    }
}
