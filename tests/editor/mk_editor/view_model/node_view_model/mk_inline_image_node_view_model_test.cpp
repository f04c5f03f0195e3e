/*
 * Checks how an inline image's view model classifies its source, measures the image for layout,
 * resolves relative references, suggests file names and MIME types, maps offsets and reads bytes
 * for export. The shared fixture hangs image nodes under one paragraph and registers their view
 * models with a root view model that the test owns. Images made through the factory start loading
 * at once, while the other helper leaves the size request to the test, which can then attach a
 * listener first. Size listeners wait for a frame, so tests spin the Qt event loop until a
 * callback is pending and then pump the manual scheduler. Two derived fixtures add a delayed path
 * resolver and a loopback HTTP server.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_media_node_view_model.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Encodes a solid image in memory, so each test picks the pixel size that its expected layout
// numbers are worked out from.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A paragraph under a document root whose images get their view models from the factory, with
// a manual frame clock so that listeners run only when a frame is pumped.
class InlineImageTest : public testing::Test
{
protected:
    // The root view models are built while the paragraph is still empty; images added later have
    // to be registered one by one. The folder is checked with EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow.
    InlineImageTest() : installed(scheduler)
    {
        paragraph = std::make_shared<MkParagraphNode>(QStringLiteral("p"), QString());
        documentRoot = MkDocumentRootNode::create({paragraph}, QStringLiteral("root"));
        root = createNodeViewModels(documentRoot, {}, {}, {});
        EXPECT_TRUE(folder.isValid());
    }

    // Returns the full path inside the temporary folder. The QFile closes as it goes out of scope,
    // so the bytes are flushed before the caller can use the path. Writing the same name again
    // replaces the content.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Adds the node to the paragraph but creates no view model. Incrementing the counter first
    // gives the ids image1, image2 and so on; they must stay unique because view models are looked
    // up by node id.
    std::shared_ptr<MkInlineImageNode> imageNode(const QString &source,
                                                 std::optional<double> width = std::nullopt,
                                                 std::optional<double> height = std::nullopt,
                                                 const QString &alt = QString())
    {
        auto node = std::make_shared<MkInlineImageNode>(
            QStringLiteral("image%1").arg(++nodeCount), source, alt, width, height);
        paragraph->addChild(node);
        return node;
    }

    // Created and registered by the factory: the source resolves, the size starts loading.
    std::shared_ptr<MkInlineImageNodeViewModel> image(const QString &source,
                                                      std::optional<double> width = std::nullopt,
                                                      std::optional<double> height = std::nullopt,
                                                      const QString &alt = QString())
    {
        const auto node = imageNode(source, width, height, alt);
        createAndRegisterNodeViewModel(*root, node);
        // The lookup gives a base pointer, so the cast yields null if the factory registered
        // another kind of view model for the node.
        return std::dynamic_pointer_cast<MkInlineImageNodeViewModel>(
            root->getNodeViewModel(node->id()));
    }

    // Registered without the factory's size request.
    std::shared_ptr<MkInlineImageNodeViewModel> unrequestedImage(const QString &source)
    {
        // The root is set and the view model registered before the source is refreshed, so the
        // refresh already runs with the document root attached. No size is requested here, which
        // lets a test observe the loading state or add its listener before anything is loaded.
        auto viewModel = std::make_shared<MkInlineImageNodeViewModel>(imageNode(source));
        viewModel->setRootNodeViewModel(root.get());
        root->registerNodeViewModel(viewModel);
        viewModel->refreshImageSource();
        return viewModel;
    }

    // Must stay declared before the scoped installer: members are built in order and destroyed in
    // reverse, so the scheduler exists before it is installed and outlives the installation.
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler installed;
    QTemporaryDir folder;
    std::shared_ptr<MkParagraphNode> paragraph;
    std::shared_ptr<MkDocumentRootNode> documentRoot;
    std::shared_ptr<MkDocumentRootNodeViewModel> root;
    int nodeCount = 0;
};

// Failures are reported at the lines in this helper, not at the caller, so the label is what tells
// which case went wrong.
void expectSize(const QSizeF &actual, double width, double height, const char *what)
{
    EXPECT_DOUBLE_EQ(actual.width(), width) << what;
    EXPECT_DOUBLE_EQ(actual.height(), height) << what;
}

// Content takes the layout width less 4 of padding, or the image's own width if that is smaller,
// and the height follows the aspect ratio. For a 1600 by 900 image at 604 that is 600 wide and 900
// * 600 / 1600 = 337.5 high. Occupancy adds the 4 back to the width only. The local file is ready
// straight after creation, with no frame pumped.
TEST_F(InlineImageTest, SnapshotsOfAReadyImageFitTheLayoutWidth)
{
    const QString wide = writeFile(QStringLiteral("wide.png"), pngBytes(1600, 900));
    const auto ready = image(wide);
    ASSERT_EQ(ready->sourceType(), MkInlineImageSourceType::filePath);
    MkInlineImageFrameSnapshot snapshot = ready->inlineLayoutSnapshot(604.0);
    EXPECT_EQ(snapshot.state, MkInlineImageFrameState::ready);
    expectSize(snapshot.contentSize, 600.0, 337.5, "content at 604");
    expectSize(snapshot.occupancySize, 604.0, 337.5, "occupancy at 604");

    // Widths that are zero, negative, infinite or not a number cannot be laid out against, so the
    // content falls back to 320 wide, and 900 * 320 / 1600 gives 180 high.
    for (const double width : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        expectSize(ready->inlineLayoutSnapshot(width).contentSize, 320.0, 180.0, "fallback width");
    }
    // Narrower than the image: the layout width less the padding.
    expectSize(ready->inlineLayoutSnapshot(0.5).contentSize, 0.5, 900.0 * 0.5 / 1600.0,
               "under one pixel");

    // A stated width replaces the natural one but is still capped by the layout: 1000 is cut to
    // 504 - 4 = 500, and the height becomes 900 * 500 / 1600 = 281.25.
    const auto statedWidth = image(wide, 1000.0);
    expectSize(statedWidth->inlineLayoutSnapshot(504.0).contentSize, 500.0, 281.25,
               "stated width");
    const QString small = writeFile(QStringLiteral("small.png"), pngBytes(200, 100));
    // With only the height stated, the width is derived from the ratio: 30 * 200 / 100 = 60.
    const auto statedHeight = image(small, std::nullopt, 30.0);
    expectSize(statedHeight->inlineLayoutSnapshot(604.0).contentSize, 60.0, 30.0,
               "stated height");
    // With both sides stated the natural ratio no longer counts: a 2:1 image is laid out at 70 by
    // 20.
    const auto bothStated = image(small, 70.0, 20.0);
    expectSize(bothStated->inlineLayoutSnapshot(604.0).contentSize, 70.0, 20.0, "both stated");
}

// Until a size is known the content is a 48 by 48 square, and the same 4 of padding makes the
// occupancy 52 wide. Layout therefore has usable numbers before any load has finished.
TEST_F(InlineImageTest, LoadingAndMediaPlaceholdersTakeTheDefaultRoom)
{
    const auto loading =
        unrequestedImage(writeFile(QStringLiteral("later.png"), pngBytes(1600, 900)));
    MkInlineImageFrameSnapshot snapshot = loading->inlineLayoutSnapshot(604.0);
    EXPECT_EQ(snapshot.state, MkInlineImageFrameState::loading);
    expectSize(snapshot.contentSize, 48.0, 48.0, "loading content");
    expectSize(snapshot.occupancySize, 52.0, 48.0, "loading occupancy");

    // The snapshot does not depend on the clip being playable, so a path with no real media behind
    // it will do.
    const auto mediaNode = std::make_shared<MkInlineMediaNode>(
        QStringLiteral("media"), QStringLiteral("/nowhere/clip.mp3"), QString(), std::nullopt,
        std::nullopt, MkMediaKind::audio);
    paragraph->addChild(mediaNode);
    createAndRegisterNodeViewModel(*root, mediaNode);
    const auto media = std::dynamic_pointer_cast<MkInlineMediaNodeViewModel>(
        root->getNodeViewModel(mediaNode->id()));
    ASSERT_TRUE(media);
    snapshot = media->inlineLayoutSnapshot(604.0);
    expectSize(snapshot.contentSize, 48.0, 48.0, "media content");
    expectSize(snapshot.occupancySize, 52.0, 48.0, "media occupancy");

    // A measured media view replaces the placeholder until the next source refresh.
    EXPECT_TRUE(media->updateInlineSize(QSizeF(300.0, 40.0)));
    // The return value tells whether the size changed, so repeating the same measurement gives
    // false.
    EXPECT_FALSE(media->updateInlineSize(QSizeF(300.0, 40.0)));
    expectSize(media->inlineLayoutSnapshot(604.0).contentSize, 300.0, 40.0, "measured media");
    media->refreshFromNode();
    EXPECT_FALSE(media->inlineSize());
}

// The same picture is reached by three kinds of source, and each must be classified by its form
// and end up ready. The broken cases show that classification does not depend on the load
// succeeding: a corrupt file is still a file path and an unknown id is still embedded.
TEST_F(InlineImageTest, PngAsFilePathFileUriAndEmbeddedDataIsReadyAndCorruptDataBroken)
{
    const QByteArray png = pngBytes(30, 20);
    const QString path = writeFile(QStringLiteral("fixture.png"), png);
    // The name ends in .png, so only the content can make this one broken.
    const QString corrupt = writeFile(QStringLiteral("corrupt.png"), "not an image at all");
    const QString assetId = documentRoot->assetStore().add(png, QStringLiteral("image/png"));

    struct Case
    {
        const char *name;
        QString source;
        MkInlineImageSourceType type;
        MkInlineImageFrameState state;
    };
    // Embedded sources are the asset store's id behind the mk: prefix. A relative path counts as
    // an asset, and one that climbs out, here ../fixture.png, is broken.
    const Case cases[] = {
        {"file path", path, MkInlineImageSourceType::filePath, MkInlineImageFrameState::ready},
        {"file uri", QUrl::fromLocalFile(path).toString(), MkInlineImageSourceType::fileUri,
         MkInlineImageFrameState::ready},
        {"embedded", QStringLiteral("mk:") + assetId, MkInlineImageSourceType::embedded,
         MkInlineImageFrameState::ready},
        {"corrupt", corrupt, MkInlineImageSourceType::filePath, MkInlineImageFrameState::broken},
        {"missing asset", QStringLiteral("mk:image:00000000"), MkInlineImageSourceType::embedded,
         MkInlineImageFrameState::broken},
        {"asset leaving the bundle", QStringLiteral("../") + QFileInfo(path).fileName(),
         MkInlineImageSourceType::asset, MkInlineImageFrameState::broken},
    };
    for (const Case &c : cases) {
        const auto viewModel = image(c.source);
        EXPECT_EQ(viewModel->sourceType(), c.type) << c.name;
        const MkInlineImageFrameSnapshot snapshot = viewModel->inlineLayoutSnapshot(604.0);
        EXPECT_EQ(snapshot.state, c.state) << c.name;
        // Size is compared only for ready images. At a layout width of 604 the 30 by 20 picture
        // keeps its own size, since small images are not stretched to fill the line.
        if (c.state == MkInlineImageFrameState::ready) {
            expectSize(snapshot.contentSize, 30.0, 20.0, c.name);
        }
    }
    EXPECT_TRUE(image(QStringLiteral("mk:") + assetId)->isInternalAsset());
}

// The size entry belongs to the source, not to the view model, so whatever the first one loaded is
// available to the second without a request.
TEST_F(InlineImageTest, TwoViewModelsOfOneSourceShareOneEntry)
{
    const QString path = writeFile(QStringLiteral("shared.png"), pngBytes(10, 10));
    const auto first = unrequestedImage(path);
    int firstCalls = 0;
    first->requestInlineImageDimensions([&firstCalls] { ++firstCalls; });
    // Even for a local file the listener is not run inside the request; it waits for the next
    // frame, so callers are not re-entered.
    EXPECT_EQ(firstCalls, 0);
    scheduler.pumpFrame();
    EXPECT_EQ(firstCalls, 1);

    const auto second = unrequestedImage(path);
    EXPECT_EQ(second->cacheKey(), first->cacheKey());
    EXPECT_EQ(second->inlineLayoutSnapshot(100.0).state, MkInlineImageFrameState::ready);
    int secondCalls = 0;
    const int framesBefore = scheduler.frameRequests();
    // The size is already known, so this request neither calls the listener nor asks for a frame.
    // Callers have to read the snapshot rather than rely on a callback.
    second->requestInlineImageDimensions([&secondCalls] { ++secondCalls; });
    scheduler.pumpFrame();
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(scheduler.frameRequests(), framesBefore);
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

// With no source there is no cache key and nothing to load, so the state is broken at once and a
// listener passed in is dropped without a frame being scheduled.
TEST_F(InlineImageTest, AnEmptySourceIsBrokenAndNotifiesNobody)
{
    const auto empty = image(QString());
    EXPECT_FALSE(empty->cacheKey());
    EXPECT_EQ(empty->inlineLayoutSnapshot(100.0).state, MkInlineImageFrameState::broken);
    int calls = 0;
    const int framesBefore = scheduler.frameRequests();
    empty->requestInlineImageDimensions([&calls] { ++calls; });
    scheduler.pumpFrame();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(scheduler.frameRequests(), framesBefore);
}

// Two view models wait on one network source. One HTTP request serves both, and their listeners
// run in the order they were added, within a single frame.
TEST_F(InlineImageTest, ListenersRunTogetherInTheNextPostFrameCallbackInOrder)
{
    MkLocalHttpServer server;
    server.route(QStringLiteral("/ordered.png"),
                 MkLocalHttpServer::response(200, pngBytes(40, 10)));
    const QString source = server.url(QStringLiteral("/ordered.png")).toString();
    const auto first = unrequestedImage(source);
    const auto second = unrequestedImage(source);
    ASSERT_EQ(first->sourceType(), MkInlineImageSourceType::network);
    QStringList calls;
    first->requestInlineImageDimensions([&calls] { calls.append(QStringLiteral("first")); });
    second->requestInlineImageDimensions([&calls] { calls.append(QStringLiteral("second")); });
    // Taken after both requests but before the event loop runs, so the one extra frame counted
    // below is the one scheduled when the load completes.
    const int framesBefore = scheduler.frameRequests();

    // The wait runs the event loop until the finished load has queued its callback. The listeners
    // must still be silent at that point, because only pumping the frame runs them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.hasPendingCallbacks(); }, 5000));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(scheduler.frameRequests(), framesBefore + 1);
    scheduler.pumpFrame();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(server.requestCount(), 1);
    expectSize(first->inlineLayoutSnapshot(604.0).contentSize, 40.0, 10.0, "network image");
}

// The view model is disposed while its load is under way. The load still completes and schedules a
// callback, but the listener is skipped.
TEST_F(InlineImageTest, ADisposedViewModelsListenerIsNeverCalled)
{
    MkLocalHttpServer server;
    server.route(QStringLiteral("/late.png"), MkLocalHttpServer::response(200, pngBytes(5, 5)));
    const auto viewModel = unrequestedImage(server.url(QStringLiteral("/late.png")).toString());
    int calls = 0;
    viewModel->requestInlineImageDimensions([&calls] { ++calls; });
    viewModel->dispose();
    EXPECT_TRUE(viewModel->isDisposed());
    EXPECT_FALSE(viewModel->rootNodeViewModel());

    // Without this wait a count of zero would prove nothing, as the load might simply not have
    // finished yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.hasPendingCallbacks(); }, 5000));
    scheduler.pumpFrame();
    EXPECT_EQ(calls, 0);
}

// Adds a resolver that answers after a delay, so tests can look at a view model while its answer
// is outstanding. Tests set the answer prefix and then count how often the resolver was asked.
class AsyncResolverTest : public InlineImageTest
{
protected:
    // The reference is taken by value because the coroutine outlives the call: a reference
    // parameter could dangle once it suspends. The call is counted before the wait, so a test sees
    // it as soon as the request has been made.
    QCoro::Task<std::optional<QString>> answerLater(QString reference)
    {
        ++resolverCalls;
        // Awaiting QTimer::timeout itself binds its private tag to a null reference.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // An empty prefix stands for a resolver that found nothing. Otherwise the prefix is joined
        // directly to the reference, so it has to end in a slash to name a folder.
        co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer + reference);
    }

    // The lambda only forwards to a member coroutine, so the suspended frame holds the fixture
    // pointer itself and does not depend on the lambda's captures. The fixture must still exist
    // when the coroutine resumes.
    void installResolver()
    {
        root->setResolveResourcePathAsync(
            [this](QString reference) { return answerLater(std::move(reference)); });
    }

    int resolverCalls = 0;
    QString answer;
};

// An empty answer is final. The view model counts as resolved, keeps the source as written, and
// neither a repeated resource request nor a size request asks the resolver again.
TEST_F(AsyncResolverTest, ARelativeSourceIsPendingOnceAndNeverAskedAgainAfterAnEmptyAnswer)
{
    installResolver();
    const auto viewModel = unrequestedImage(QStringLiteral("pics/cat.png"));
    int changes = 0;
    EXPECT_TRUE(viewModel->requestAsyncResource([&changes] { ++changes; }));
    EXPECT_TRUE(viewModel->isResolutionPending());
    // While the first answer is outstanding a second request also returns true, but it joins the
    // pending one and the resolver count stays at 1.
    EXPECT_TRUE(viewModel->requestAsyncResource());
    EXPECT_EQ(resolverCalls, 1);

    // The listener is told even though the answer was empty. It is reached through the event loop
    // alone, with no frame pumped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 5000));
    EXPECT_TRUE(viewModel->isResolutionDone());
    EXPECT_FALSE(viewModel->requestAsyncResource());
    viewModel->requestInlineImageDimensions();
    EXPECT_EQ(resolverCalls, 1);
    EXPECT_EQ(viewModel->resolvedSource(), QStringLiteral("pics/cat.png"));
}

// Asking for the size is enough to start resolving a relative source, and the listener fires once
// the answer is in. The resolved path then decides the source type, so cat.png becomes a file
// path.
TEST_F(AsyncResolverTest, AnAnswerBecomesTheResolvedSource)
{
    // The trailing slash is needed because the resolver simply puts this text in front of the
    // reference.
    answer = folder.path() + QLatin1Char('/');
    writeFile(QStringLiteral("cat.png"), pngBytes(8, 4));
    installResolver();
    const auto viewModel = unrequestedImage(QStringLiteral("cat.png"));
    int changes = 0;
    viewModel->requestInlineImageDimensions([&changes] { ++changes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 5000));
    EXPECT_EQ(viewModel->resolvedSource(), folder.filePath(QStringLiteral("cat.png")));
    EXPECT_EQ(viewModel->sourceType(), MkInlineImageSourceType::filePath);
    // Absolute and embedded sources need no resolution.
    EXPECT_FALSE(unrequestedImage(QStringLiteral("/abs/x.png"))->requestAsyncResource());
    // A Windows drive path counts as absolute whatever platform the test runs on.
    EXPECT_FALSE(unrequestedImage(QStringLiteral("C:\\x.png"))->requestAsyncResource());
    EXPECT_FALSE(unrequestedImage(QStringLiteral("mk:image:1"))->requestAsyncResource());
    EXPECT_EQ(resolverCalls, 1);
}

// Destroys the view model while the resolver is still waiting. The late answer must find that it
// is gone and leave the listener alone.
TEST_F(AsyncResolverTest, AViewModelDestroyedBeforeTheAnswerIsNeverCalledBack)
{
    installResolver();
    auto viewModel = unrequestedImage(QStringLiteral("pics/gone.png"));
    int changes = 0;
    ASSERT_TRUE(viewModel->requestAsyncResource([&changes] { ++changes; }));
    // The registration is removed as well as the local pointer, so that the view model is really
    // destroyed and not kept alive by the root.
    root->unregisterNodeViewModel(viewModel->nodeId());
    viewModel.reset();

    // Well beyond the resolver's 20 ms, so the answer arrives during the test and the coroutine is
    // finished before the fixture it points to is torn down.
    QTest::qWait(80);
    EXPECT_EQ(resolverCalls, 1);
    EXPECT_EQ(changes, 0);
}

// Alt text is used only when it looks like a file name with an extension; otherwise the last path
// segment of the source is taken, without its query. Surrounding blanks are trimmed and characters
// such as the colon, asterisk and question mark become underscores, so " x*y?.gif " gives
// x_y_.gif. If neither gives an extension, the name is image.
TEST_F(InlineImageTest, FileNamesAreSuggestedFromAltTextOrSource)
{
    struct Case
    {
        QString alt;
        QString source;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("cat photo"), QStringLiteral("pics/cat.png"), QStringLiteral("cat.png")},
        {QStringLiteral("a:b.png"), QStringLiteral("pics/cat.png"), QStringLiteral("a_b.png")},
        {QStringLiteral("  "), QStringLiteral("noextension"), QStringLiteral("image")},
        {QString(), QStringLiteral("http://host/dir/shot.JPG?x=1"), QStringLiteral("shot.JPG")},
        {QStringLiteral(" x*y?.gif "), QString(), QStringLiteral("x_y_.gif")},
    };
    for (const Case &c : cases) {
        const auto node = std::make_shared<MkInlineImageNode>(QStringLiteral("named%1").arg(++nodeCount),
                                                              c.source, c.alt, std::nullopt,
                                                              std::nullopt);
        // Built without a root or registration, since the name depends only on the node's alt text
        // and source.
        MkInlineImageNodeViewModel named(node);
        EXPECT_EQ(named.suggestedFileName(), c.name) << qPrintable(c.alt + " | " + c.source);
    }
}

// The extension is matched without regard to case and after the query is cut off, so b.JPG?x=1 is
// a JPEG. A source with no extension gets the generic binary type.
TEST_F(InlineImageTest, MimeTypesComeFromTheExtensionOrTheEmbeddedAsset)
{
    struct Case
    {
        QString source;
        QString type;
    };
    // These six bytes are not a complete picture; the type reported for the asset is the one given
    // when it was stored.
    const QString gifId = documentRoot->assetStore().add("GIF89a", QStringLiteral("image/gif"));
    const Case cases[] = {
        {QStringLiteral("pics/b.JPG?x=1"), QStringLiteral("image/jpeg")},
        {QStringLiteral("notes/clip"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("https://host/a/song.mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("/films/movie.mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("x.svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("mk:") + gifId, QStringLiteral("image/gif")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unrequestedImage(c.source)->suggestedMimeType(), c.type) << qPrintable(c.source);
    }
}

// When the flag is false the image is a single object character; when true the markdown is shown
// as well, which adds its length. Taking the length as the 10 characters of ![](a.png), the
// display lengths are 1 and 11, and display offset 11 maps back to 10, because the object
// character has no markdown of its own.
TEST_F(InlineImageTest, ImageOffsetsMapBetweenTheObjectCharacterAndTheMarkdown)
{
    const auto viewModel = unrequestedImage(QStringLiteral("a.png"));
    const qsizetype markdownLength = viewModel->node().markdownLength();
    EXPECT_EQ(viewModel->rawMarkdown(), QStringLiteral("![](a.png)"));
    EXPECT_EQ(viewModel->getDisplayLength(false), 1);
    EXPECT_EQ(viewModel->getDisplayLength(true), markdownLength + 1);
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(markdownLength + 1, true), markdownLength);
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(1, false), markdownLength);
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(0, false), 0);
    // An offset inside the markdown has no place within a single character, so it moves to the
    // position after it.
    EXPECT_EQ(viewModel->markdownOffsetToDisplayOffset(4, false), 1);
    // The position before the lone object character becomes the one just past the markdown, still
    // directly before that character.
    EXPECT_EQ(viewModel->nonActiveOffsetToActiveOffset(0), markdownLength);
}

// Export reads against a loopback server and local files.
class ImageExportTest : public InlineImageTest
{
protected:
    // The load settings are shared by the whole process, so the limits are saved here and put back
    // in the destructor. Without that, the small limits set below would leak into later tests.
    ImageExportTest() : savedLimits(MkInlineImageLoadSettings::current().httpLimits) {}
    ~ImageExportTest() override { MkInlineImageLoadSettings::current().httpLimits = savedLimits; }

    // Waits for the export read to finish and gives its bytes, or an empty optional when the
    // source yields none. Comparing the result with a byte array therefore also fails when nothing
    // was read.
    std::optional<QByteArray> exported(const QString &source)
    {
        return mkWaitFor(unrequestedImage(source)->loadImageBytesForExport());
    }

    MkHttpGetLimits savedLimits;
    MkLocalHttpServer server;
};

// Only a final 200 within the limits gives bytes. A redirect to another HTTP address is followed,
// while one that points at a local file gives nothing, so a remote server cannot steer the read
// onto the disk.
TEST_F(ImageExportTest, NetworkReadsGiveTheBodyOnlyForAnAcceptedOk)
{
    const QByteArray png = pngBytes(3, 3);
    server.route(QStringLiteral("/ok.png"), MkLocalHttpServer::response(200, png));
    server.route(QStringLiteral("/missing.png"), MkLocalHttpServer::response(404, "gone"));
    server.route(QStringLiteral("/big.png"), MkLocalHttpServer::response(200, QByteArray(5000, 'x')));
    server.route(QStringLiteral("/redirect.png"),
                 MkLocalHttpServer::response(302, QByteArray(),
                                             "Location: file:///etc/passwd\r\n"));
    server.route(QStringLiteral("/hop.png"),
                 MkLocalHttpServer::response(
                     302, QByteArray(),
                     "Location: " + server.url(QStringLiteral("/ok.png")).toEncoded() + "\r\n"));
    // At most 300 ms and 1000 bytes: the 5000 byte body goes over the size limit, while the tiny
    // picture fits.
    MkInlineImageLoadSettings::current().httpLimits =
        MkHttpGetLimits{std::chrono::milliseconds(300), 1000};

    EXPECT_EQ(exported(server.url(QStringLiteral("/ok.png")).toString()), png);
    EXPECT_EQ(exported(server.url(QStringLiteral("/hop.png")).toString()), png);
    EXPECT_FALSE(exported(server.url(QStringLiteral("/missing.png")).toString()));
    EXPECT_FALSE(exported(server.url(QStringLiteral("/big.png")).toString()));
    EXPECT_FALSE(exported(server.url(QStringLiteral("/redirect.png")).toString()));
    EXPECT_FALSE(exported(server.url(QStringLiteral("/stalled.png")).toString()));
}

// The reply has no Content-Length and ends when the connection closes, so its size cannot be
// judged from the headers and the limit has to hold while the body is being read.
TEST_F(ImageExportTest, AnOversizedBodyWithoutALengthIsCutOff)
{
    server.route(QStringLiteral("/stream.png"),
                 "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(5000, 'y'));
    MkInlineImageLoadSettings::current().httpLimits =
        MkHttpGetLimits{std::chrono::milliseconds(2000), 1000};
    // An oversized body gives no bytes at all, not the first 1000.
    EXPECT_FALSE(exported(server.url(QStringLiteral("/stream.png")).toString()));
    // Raising the limit to 10000 lets the same address through, so new limits apply to the next
    // read and the earlier refusal is not remembered.
    MkInlineImageLoadSettings::current().httpLimits =
        MkHttpGetLimits{std::chrono::milliseconds(2000), 10000};
    EXPECT_EQ(exported(server.url(QStringLiteral("/stream.png")).toString()),
              QByteArray(5000, 'y'));
}

// Export reads local files by path or file URI, but a readable file that is neither image nor
// media is refused in both forms. A relative source gives nothing here, and an embedded one gives
// its stored bytes or, for an unknown id, none.
TEST_F(ImageExportTest, LocalFilesAreGivenOnlyWhenTheyAreImagesOrMedia)
{
    const QByteArray png = pngBytes(4, 4);
    const QString picture = writeFile(QStringLiteral("picture.png"), png);
    const QString secret = writeFile(QStringLiteral("id_rsa"), "-----BEGIN KEY-----\nsecret\n");
    EXPECT_EQ(exported(picture), png);
    EXPECT_EQ(exported(QUrl::fromLocalFile(picture).toString()), png);
    EXPECT_FALSE(exported(secret));
    EXPECT_FALSE(exported(QUrl::fromLocalFile(secret).toString()));
    EXPECT_FALSE(exported(QStringLiteral("pics/app-asset.png")));

    const QString assetId = documentRoot->assetStore().add(png, QStringLiteral("image/png"));
    EXPECT_EQ(exported(QStringLiteral("mk:") + assetId), png);
    EXPECT_FALSE(exported(QStringLiteral("mk:image:ffffffff")));
}

} // namespace
