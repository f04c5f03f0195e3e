/*
 * Drives inline images of a markdown note through a shown editor widget: loading, the room the
 * text gives them, placeholders, tooltips, the context menu and taps. A test typically calls
 * open() with markdown, waits in settled() until the picture is decoded or known broken, then
 * clicks at imageCenter() or calls runMenuChoice() on the image's view. Results are read back from
 * the content box, from the node in the document, or from the menus the recording host kept.
 * Document, editor and widget are built on one another in that order and are torn down in reverse.
 * Views and nodes belong to one open(), so the accessors look them up afresh on every call.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/assets/mk_asset.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"
#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_recording_view_host.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"
#include "mk_widget_test_host.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>

namespace {

// One solid colour makes every pixel of the picture known, and PNG is lossless, so tests can
// compare a screen pixel with exactly (200, 40, 40). The QBuffer writes straight into `bytes`,
// which is why nothing has to be copied out of it.
QByteArray mkInlineImageTestPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An editable note in a shown 800 x 600 editor, saved beside a 400 x 300 PNG; menus go to a
// recording host that answers a scripted choice.
class InlineImageWidgetTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        png = mkInlineImageTestPng(400, 300);
        // The file lands in the directory that open() uses for the note's path, so the relative
        // source "pic.png" resolves to it. QFile closes when SetUp returns, which puts all bytes
        // on disk before a test loads them.
        QFile file(dir.filePath(QStringLiteral("pic.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }

    // The widget shows the editor's document view, so it goes first. The editor is null when a
    // test has already closed it in its own body, hence the check.
    void TearDown() override
    {
        widget.reset();
        if (editor)
            editor->dispose();
    }

    // `embed` bytes become an asset of the note first; "{asset}" in the text names it.
    void open(QString markdown, bool editable = true, const QByteArray &embed = {})
    {
        const QString type = QStringLiteral("image/png");
        // The id is computed from the bytes and the type before the document exists, so the
        // markdown can name an asset that is added only afterwards. The add() below must get the
        // same bytes and type, or the source would name nothing. Text without "{asset}" stays as
        // it is.
        markdown.replace(QStringLiteral("{asset}"),
                         QStringLiteral("mk:") + MkAssetStore::assetIdFor(embed, type));
        document = MkDocument::fromMarkdown(markdown, dir.filePath(QStringLiteral("note.md")));
        if (!embed.isEmpty())
            document->root()->assetStore().add(embed, type);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(editable);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        // Timers and clock come from the test host, so time in the view moves with the test's
        // pumping and not with the wall clock.
        widget->setTimeSources(timers, clock);
        // Without animations a state is reached within the few frames a test pumps, not somewhere
        // along a transition.
        view().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        // A failed ASSERT here leaves only open(), not the test that called it; the test body
        // would run on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        view().setViewHost(&menus);
        pump(6);
    }

    // Both accessors dereference the editor, so they hold only between open() and the reset of the
    // editor.
    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }

    // The note's first image, however deep (a table cell holds it three levels down).
    std::shared_ptr<MkInlineImageNode> imageNode() const { return firstImageIn(document->root()); }
    // Depth first, the node itself before its children, so the result is the first image in
    // document order. It is null when there is none, and imageView() dereferences it unchecked: a
    // test must open a note that contains an image.
    static std::shared_ptr<MkInlineImageNode> firstImageIn(const MkNode::Ptr &node)
    {
        if (auto image = std::dynamic_pointer_cast<MkInlineImageNode>(node))
            return image;
        for (const MkNode::Ptr &child : node->children()) {
            if (auto image = firstImageIn(child))
                return image;
        }
        return nullptr;
    }
    std::shared_ptr<MkInlineImageNodeView> imageView() const
    {
        // The view is found through the node's id. A missing view, or one of another type, gives
        // null.
        return std::dynamic_pointer_cast<MkInlineImageNodeView>(
            view().rootNodeView()->maybeGetNodeView(imageNode()->id()));
    }
    // The reference comes out of a temporary shared pointer, so it lasts only as long as the view
    // tree keeps the image's view. Fetch it again after a reopen.
    MkInlineImageContentBox &content() const { return *imageView()->contentBox(); }

    // Frames and the event loop run until the picture is decoded or known broken.
    bool settled()
    {
        // Gives up with false after five seconds, so callers wrap it in ASSERT_TRUE. True does not
        // mean success: a broken image settles too, and the test must still check the kind.
        return QTest::qWaitFor(
            [this] {
                // Waiting runs the event loop, but frames come from the host, so each poll has to
                // pump one for a finished load to reach the content box.
                pump(1);
                const MkInlineImageContentKind kind = content().inputs().kind;
                // The glyph box alone does not end the wait, because an image still loading shows
                // one too, with the glyph "image". Only "image_not_supported" marks the final,
                // broken state.
                return kind == MkInlineImageContentKind::picture
                    || kind == MkInlineImageContentKind::pictureError
                    || (kind == MkInlineImageContentKind::glyphBox
                        && content().inputs().glyph == u"image_not_supported");
            },
            5000);
    }

    // viewportRect() is optional and is not checked here, so the image must have been laid out in
    // the viewport before this is called.
    QPoint imageCenter() const { return content().viewportRect()->center().toPoint(); }
    QWidget *viewport() const { return widget->surface().viewport(); }

    // Members are destroyed from the bottom up: widget, editor, document, then the host and
    // services they were given. Keep this order when adding one.
    QTemporaryDir dir;
    QByteArray png;
    MkEditorServices services;
    MkRecordingViewHost menus;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(InlineImageWidgetTest, ALoadedImageIsDrawnAtItsSizeInsideTwoPixelsOfPadding)
{
    open(QStringLiteral("Look ![cat](pic.png) here\n"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(content().inputs().kind, MkInlineImageContentKind::picture);
    EXPECT_EQ(content().inputs().picture.size(), QSize(400, 300));
    // The paragraph was laid out again with the picture's room.
    EXPECT_EQ(content().size(), QSizeF(404, 300));
    // The padding is horizontal only: 400 + 2 + 2 = 404 wide but still 300 high, with the picture
    // starting at x = 2, y = 0.
    EXPECT_EQ(content().contentRect(), QRectF(2, 0, 400, 300));
    const QImage shot = viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(imageCenter()), QColor(200, 40, 40));
}

TEST_F(InlineImageWidgetTest, AnEmbeddedImageInATableCellIsDrawnAtItsPlaceholder)
{
    const QByteArray small = mkInlineImageTestPng(120, 80);
    // Both modes run because reading mode must draw the cell's image too, not just the editable
    // view.
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "edit mode" : "reading mode");
        open(QStringLiteral("| Picture | Name |\n| --- | --- |\n| ![cat]({asset}) | Cat |\n"),
             editable, small);
        ASSERT_TRUE(settled());
        ASSERT_EQ(content().inputs().kind, MkInlineImageContentKind::picture);
        EXPECT_EQ(content().inputs().picture.size(), QSize(120, 80));
        // The view sits in the cell's placeholder, below the header row, and the cell was laid
        // out again with the picture's room.
        const std::optional<QRectF> shown = content().viewportRect();
        ASSERT_TRUE(shown.has_value());
        // 120 + 4 px of padding by 80, which shows that the cell took the picture's real size.
        EXPECT_EQ(shown->size(), QSizeF(124, 80));
        // A top edge beyond 30 px proves that the image was placed in the body row; at the table's
        // origin it would cover the header.
        EXPECT_GT(shown->top(), 30);
        const QImage shot = viewport()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(imageCenter()), QColor(200, 40, 40));
        // The centre alone would miss a small offset. The point (10, 10) from the view's corner
        // lies past the 2 px padding, at pixel (8, 10) of the picture, so it must have the
        // picture's colour.
        EXPECT_EQ(shot.pixelColor(shown->topLeft().toPoint() + QPoint(10, 10)),
                  QColor(200, 40, 40));
        // Closed in the same order as in TearDown, so that the next mode starts from an empty
        // fixture.
        widget.reset();
        editor->dispose();
        editor.reset();
    }
}

TEST_F(InlineImageWidgetTest, UnreadableSourcesShowTheBrokenPlaceholder)
{
    MkLocalHttpServer server;
    server.route(
        QStringLiteral("/ok.png"),
        MkLocalHttpServer::response(200, png, QByteArrayLiteral("Content-Type: image/png\r\n")));
    server.route(QStringLiteral("/gone.png"), MkLocalHttpServer::response(404, "missing"));
    struct Case
    {
        const char *name;
        QString source;
        bool picture;
    };
    // The two failures come by different ways, a file that is not there and an HTTP 404. The web
    // image that loads shows that the server works, so the 404 row cannot pass merely because no
    // request gets through.
    const QList<Case> cases{
        {"missing file", QStringLiteral("nothing-here.png"), false},
        {"web image", server.url(QStringLiteral("/ok.png")).toString(), true},
        {"web answer 404", server.url(QStringLiteral("/gone.png")).toString(), false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        open(QStringLiteral("An ![x](%1) image\n").arg(row.source));
        ASSERT_TRUE(settled());
        if (row.picture) {
            EXPECT_EQ(content().inputs().kind, MkInlineImageContentKind::picture);
        } else {
            // settled() would also accept pictureError; here the source could not be read at all,
            // and that must give the glyph box.
            EXPECT_EQ(content().inputs().kind, MkInlineImageContentKind::glyphBox);
            EXPECT_EQ(content().inputs().glyph, QStringLiteral("image_not_supported"));
        }
        widget.reset();
        editor->dispose();
        editor.reset();
    }
}

TEST_F(InlineImageWidgetTest, AnImageStillLoadingShowsTheLoadingPlaceholder)
{
    MkLocalHttpServer server;
    // No route: the server holds its answer.
    open(QStringLiteral("An ![x](%1) image\n")
             .arg(server.url(QStringLiteral("/slow.png")).toString()));
    // settled() is no use here, as it would run into its timeout. Ten frames with 5 ms of event
    // loop each give the request at least 50 ms to go out, and the image must still count as
    // loading afterwards.
    for (int frame = 0; frame < 10; ++frame) {
        pump(1);
        QTest::qWait(5);
    }
    EXPECT_EQ(content().inputs().kind, MkInlineImageContentKind::glyphBox);
    EXPECT_EQ(content().inputs().glyph, QStringLiteral("image"));
    EXPECT_EQ(content().size(), QSizeF(52, 48));
    // The server is a local and is gone before TearDown runs. The note with its open request is
    // therefore closed here, while the server still exists.
    widget.reset();
    editor->dispose();
    editor.reset();
}

TEST_F(InlineImageWidgetTest, AnEmbeddedImageIsDecodedFromTheNotesAsset)
{
    // 40 x 30 differs from the 400 x 300 file on disk, so the decoded size tells which source was
    // read.
    open(QStringLiteral("Here ![]({asset})\n"), true, mkInlineImageTestPng(40, 30));
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().inputs().kind, MkInlineImageContentKind::picture);
    EXPECT_EQ(content().inputs().picture.size(), QSize(40, 30));
}

TEST_F(InlineImageWidgetTest, TheTooltipIsTheAltTextOnlyWhileEditableAndNotCaretActive)
{
    open(QStringLiteral("Look ![](pic.png) here\n"));
    ASSERT_TRUE(settled());
    // With an empty alt text the tooltip falls back to "Image".
    EXPECT_EQ(content().toolTipAt({}), QStringLiteral("Image"));
    // The click makes the image caret active, and from then on the tooltip is empty even though
    // the note is editable.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    pump(4);
    EXPECT_TRUE(imageView()->isActive());
    EXPECT_EQ(content().toolTipAt({}), QString());

    open(QStringLiteral("Look ![a cat](pic.png) here\n"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().toolTipAt({}), QStringLiteral("a cat"));
    // The same alt text in a read-only note gives no tooltip, so it is editability that counts
    // here and not the text.
    open(QStringLiteral("Look ![a cat](pic.png) here\n"), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().toolTipAt({}), QString());
}

TEST_F(InlineImageWidgetTest, TheMenuOffersItsEntriesInOrderForEachKindOfImageAndNote)
{
    MkLocalHttpServer server;
    server.route(
        QStringLiteral("/ok.png"),
        MkLocalHttpServer::response(200, png, QByteArrayLiteral("Content-Type: image/png\r\n")));
    const QStringList resize{QStringLiteral("Original size"), QStringLiteral("-10%"),
                             QStringLiteral("-30%"),          QStringLiteral("+10%"),
                             QStringLiteral("+30%"),          QStringLiteral("Fit width")};
    // `head` is taken by value, so the shared `resize` list stays unchanged when it is the first
    // part. Nested calls build a long menu from groups.
    const auto with = [](QStringList head, const QStringList &tail) {
        head.append(tail);
        return head;
    };
    const QString divider = QStringLiteral("---");
    struct Case
    {
        const char *name;
        QString markdown;
        bool editable;
        bool handlers;
        QStringList labels;
    };
    // Each group depends on one condition: size entries on an editable note, viewer and "Save
    // as..." on handlers, "Move as..." on handlers with an embedded image, "Change to embedded" on
    // an image not yet embedded, even in a read-only note. Dividers stand only between groups that
    // are present.
    const QList<Case> cases{
        {"editable file, handlers", QStringLiteral("A ![x](pic.png) end\n"), true, true,
         with({QStringLiteral("Open in viewer"), divider},
              with(resize,
                   {divider, QStringLiteral("Save as..."), divider,
                    QStringLiteral("Change to embedded")}))},
        {"editable file, no handlers", QStringLiteral("A ![x](pic.png) end\n"), true, false,
         with(resize, {divider, QStringLiteral("Change to embedded")})},
        {"read-only file, handlers",
         QStringLiteral("A ![x](pic.png) end\n"),
         false,
         true,
         {QStringLiteral("Open in viewer"), divider, QStringLiteral("Save as..."), divider,
          QStringLiteral("Change to embedded")}},
        {"read-only file, no handlers",
         QStringLiteral("A ![x](pic.png) end\n"),
         false,
         false,
         {QStringLiteral("Change to embedded")}},
        {"editable embedded, handlers", QStringLiteral("A ![x]({asset}) end\n"), true, true,
         with({QStringLiteral("Open in viewer"), divider},
              with(resize, {divider, QStringLiteral("Save as..."), QStringLiteral("Move as...")}))},
        {"read-only embedded, no handlers",
         QStringLiteral("A ![x]({asset}) end\n"),
         false,
         false,
         {}},
        {"read-only network, handlers",
         QStringLiteral("A ![x](%1) end\n").arg(server.url(QStringLiteral("/ok.png")).toString()),
         false,
         true,
         {QStringLiteral("Open in viewer"), divider, QStringLiteral("Save as..."), divider,
          QStringLiteral("Change to embedded")}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Every row gets the PNG as an asset; in rows whose markdown has no "{asset}" it is simply
        // not referenced.
        open(row.markdown, row.editable, png);
        // Only the presence of handlers changes the menu, so their bodies are empty. They sit on
        // the view model that open() has just made and must be set again for each row.
        if (row.handlers) {
            viewModel().setSaveMediaHandler([](MkInlineImageNodeViewModel &) {});
            viewModel().setMoveEmbeddedMediaHandler([](MkInlineImageNodeViewModel &) {});
            viewModel().setViewImageHandler([](MkInlineImageNodeViewModel &) {});
        }
        ASSERT_TRUE(settled());
        // The host outlives the rows; without clearing, the count below would include menus of
        // earlier rows.
        menus.menus.clear();
        QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, imageCenter());
        if (row.labels.isEmpty()) {
            // With no entry left, no menu is shown at all, rather than an empty one.
            EXPECT_TRUE(menus.menus.isEmpty());
        } else {
            ASSERT_EQ(menus.menus.size(), 1);
            EXPECT_EQ(menus.lastLabels(), row.labels);
        }
        // A right click on the image leaves the caret alone.
        EXPECT_FALSE(imageView()->isActive());
        widget.reset();
        editor->dispose();
        editor.reset();
    }
}

TEST_F(InlineImageWidgetTest, ResizeChoicesSetTheDisplayWidth)
{
    open(QStringLiteral("A ![x](pic.png) end\n"));
    ASSERT_TRUE(settled());
    // The host answers the next menu with this value, as if the user had picked it: 400 x 0.7 =
    // 280.
    menus.answer = QStringLiteral("scale:0.7");
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, imageCenter());
    pump(2);
    EXPECT_EQ(imageNode()->width(), 280.0);
    EXPECT_EQ(imageNode()->markdownText(), QStringLiteral("![x](pic.png#width=280)"));
    // Laid out again at the new width.
    ASSERT_TRUE(settled());
    // The height follows the width: 300 x 0.7 = 210, and 280 + 4 px of padding makes 284.
    EXPECT_EQ(content().size(), QSizeF(284, 210));

    ASSERT_TRUE(settled());
    // Taken before the choice is made, since the choice itself changes the layout.
    const double width = imageView()->layoutWidth();
    menus.answer = QStringLiteral("fit-width");
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, imageCenter());
    pump(2);
    // Fitting leaves out the 2 px of padding on either side, so that picture and padding together
    // fill the line.
    EXPECT_EQ(imageNode()->width(), width - 4);

    // Calling the choice directly lets the test set the available width: 604 - 4 = 600. The call
    // is asynchronous, so its end is awaited before the node is read.
    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("fit-width"), 604));
    EXPECT_EQ(imageNode()->width(), 600.0);
    // A width of 4 leaves nothing beside the padding, and an infinite one gives no finite size;
    // neither yields a width.
    EXPECT_EQ(MkInlineImageNodeView::fitWidthFor(4), std::nullopt);
    EXPECT_EQ(MkInlineImageNodeView::fitWidthFor(std::numeric_limits<double>::infinity()),
              std::nullopt);

    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("clear-size"), 604));
    EXPECT_EQ(imageNode()->width(), std::nullopt);
    // A bad factor does nothing.
    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("scale:nan"), 604));
    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("scale:-1"), 604));
    // The width was cleared just before, so a size set by either bad factor would show here.
    EXPECT_EQ(imageNode()->width(), std::nullopt);
}

TEST_F(InlineImageWidgetTest, ChangeToEmbeddedStoresTheBytesAndUnreadableBytesChangeNothing)
{
    open(QStringLiteral("A ![x](pic.png) and more\n"));
    ASSERT_TRUE(settled());
    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("save-internal"), 600));
    EXPECT_TRUE(imageNode()->source().startsWith(QStringLiteral("mk:image:")));
    const auto asset = document->root()->assetStore().resolveSource(imageNode()->source());
    ASSERT_TRUE(asset);
    // The asset holds the file's bytes unchanged; the picture is not encoded anew.
    EXPECT_EQ(asset->bytes(), png);

    open(QStringLiteral("A ![x](nothing-here.png) and more\n"));
    ASSERT_TRUE(settled());
    mkWaitFor(imageView()->runMenuChoice(QStringLiteral("save-internal"), 600));
    // When the source cannot be read, the node keeps it, so the note's markdown does not change.
    EXPECT_EQ(imageNode()->source(), QStringLiteral("nothing-here.png"));
}

TEST_F(InlineImageWidgetTest, MoveAndSaveGoToTheirHandlersAndViewerGetsTheImage)
{
    open(QStringLiteral("A ![x]({asset}) end\n"), true, png);
    ASSERT_TRUE(settled());
    QStringList calls;
    viewModel().setSaveMediaHandler([&calls](MkInlineImageNodeViewModel &image) {
        calls.append("save " + image.node().source());
    });
    viewModel().setMoveEmbeddedMediaHandler([&calls](MkInlineImageNodeViewModel &image) {
        calls.append("move " + image.node().source());
    });
    viewModel().setViewImageHandler([&calls](MkInlineImageNodeViewModel &image) {
        calls.append("view " + image.node().alt());
    });
    // Kept from before the choices, to show at the end that neither saving nor moving touched the
    // node by itself.
    const QString source = imageNode()->source();
    for (const char *value : {"save", "move", "open-viewer"})
        mkWaitFor(imageView()->runMenuChoice(QString::fromLatin1(value), 600));
    EXPECT_EQ(calls, (QStringList{"save " + source, "move " + source, QStringLiteral("view x")}));
    EXPECT_EQ(imageNode()->source(), source);
}

TEST_F(InlineImageWidgetTest, ATapShowsTheMarkdownButNotTheTapEndingAContextGesture)
{
    open(QStringLiteral("Look ![cat](pic.png) here\n"));
    ASSERT_TRUE(settled());
    // Called directly in place of a context gesture. It holds for the current frame only, so the
    // click must follow without a pump between.
    imageView()->suppressActivationTapAfterContextGesture();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    pump(2);
    EXPECT_FALSE(imageView()->isActive());
    // The suppression lasted one frame.
    EXPECT_FALSE(imageView()->isActivationTapSuppressed());
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    pump(2);
    EXPECT_TRUE(imageView()->isActive());

    // In a read-only note a tap never activates the image, with or without suppression.
    open(QStringLiteral("Look ![cat](pic.png) here\n"), false);
    ASSERT_TRUE(settled());
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    pump(2);
    EXPECT_FALSE(imageView()->isActive());
}

TEST_F(InlineImageWidgetTest, APressAfterAMenuThatTookTheReleaseReachesWhatItHits)
{
    open(QStringLiteral("Look ![cat](pic.png) here\n"));
    ASSERT_TRUE(settled());
    // The menu's popup takes the release of the press that opened it.
    QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, imageCenter());
    // The menu comes on the press already, before any release.
    ASSERT_EQ(menus.menus.size(), 1);
    QWidget popup;
    // Sent to another widget, so the viewport never learns that the right button went up. The left
    // click after it must still activate the image and not be taken for part of the unfinished
    // right press.
    QTest::mouseRelease(&popup, Qt::RightButton);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, imageCenter());
    pump(2);
    EXPECT_TRUE(imageView()->isActive());
}

} // namespace
