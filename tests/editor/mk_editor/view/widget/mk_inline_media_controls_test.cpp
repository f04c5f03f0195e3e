/*
 * Drives the control box that opens for audio embeds in a note, from caret moves and chip clicks
 * down to the file a player is given. The fixture's open() builds document, editor and widget in
 * turn, and gives the overlay fake players, a playback start that succeeds or fails, and a media
 * folder inside the test's own directory. Tests then move the caret or click, run frames so that
 * the overlay can react, and read the box, the player and the shared record of player calls. That
 * record outlives players and reopened notes, so a test that reopens a note clears the lists it
 * goes on to check.
 */
#include "editor/mk_editor/view/widget/document/mk_inline_media_controls_overlay.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"
#include "editor/mk_editor/view/node_view/mk_inline_media_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_recording_view_host.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/media_playback/mk_fake_media_player.h"
#include "mk_widget_test_host.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// The co_return makes this a coroutine, so the caller gets a task that finishes without waiting
// for anything.
QCoro::Task<void> mkMediaTestPlaybackReady()
{
    co_return;
}

QCoro::Task<void> mkMediaTestPlaybackFails()
{
    throw MkStateException(QStringLiteral("no playback here"));
    // Never reached, but without a co_return this would be a plain function and the exception
    // would leave the call itself. As a coroutine it keeps the exception in the task, where the
    // code that awaits it receives it.
    co_return;
}

QString mkMediaTestDigest(const QByteArray &bytes)
{
    // Lower-case hex of the SHA-256, the form in which the tests expect the digest in the name of
    // a written media file.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An editor over a note with audio embeds, its media controls playing through fake players
// that start at once, writing embedded media to a folder of the test.
class InlineMediaControlsTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override { close(); }

    // Takes things down in reverse order of construction: the widget was built on the editor's
    // view, and the editor refers to the document. The document itself stays until open() replaces
    // it or the fixture ends. Calling this twice, or before open(), does nothing, which TearDown
    // and the reopening tests rely on.
    void close()
    {
        widget.reset();
        if (editor)
            editor->dispose();
        editor.reset();
    }

    // "{audio}" in the text becomes the source of `embedded`, of the MIME type.
    void open(QString markdown, bool editable = true, const QByteArray &embedded = {},
              const QString &mimeType = QStringLiteral("audio/wav"), bool playbackWorks = true)
    {
        // Lets a test open several notes in a row: the old widget and editor must be gone before
        // the document they use is replaced below.
        close();
        // The id is computed from the same bytes and MIME type that are added to the store below,
        // so the link finds its asset. Text without the placeholder passes unchanged, and with
        // empty bytes nothing is added.
        markdown.replace(QStringLiteral("{audio}"),
                         QStringLiteral("mk:") + MkAssetStore::assetIdFor(embedded, mimeType));
        document = MkDocument::fromMarkdown(markdown, dir.filePath(QStringLiteral("note.md")));
        if (!embedded.isEmpty())
            document->root()->assetStore().add(embedded, mimeType);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(editable);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        // Overlay timeouts run on test time, which moves when a test calls timers.advance(), so a
        // wait of five seconds costs no real time.
        widget->setTimeSources(timers, clock);
        view().setAnimationsEnabled([] { return false; });
        MkInlineMediaControlsOverlay &controls = overlay();
        // Runs when the overlay needs a player, not here. The duration is therefore read at that
        // later moment, and a test may still change it after open() but before the box appears.
        // The players share one record of calls, which can be read after a player is gone.
        controls.setPlayerFactory([this]() -> std::unique_ptr<MkMediaPlayer> {
            auto player = std::make_unique<MkFakeMediaPlayer>();
            player->calls = calls;
            player->durationOnOpen = durationOnOpen;
            return player;
        });
        controls.setPlaybackReady(playbackWorks ? mkMediaTestPlaybackReady
                                                : mkMediaTestPlaybackFails);
        // A known place under the test's directory: tests can compute the paths they expect, plant
        // files there beforehand, and leave nothing in the real default folder.
        controls.setTemporaryMediaFolder(dir.filePath(QStringLiteral("media")));
        controls.setTimerFactory(&timers);
        widget->resize(800, 600);
        widget->show();
        // The fatal assertion needs a function that returns void, and on failure it leaves open()
        // but not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        view().setViewHost(&menus);
        pump(6);
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkDocumentRootNodeViewModel &root() const { return viewModel().rootNodeViewModel(); }
    MkInlineMediaControlsOverlay &overlay() const { return *widget->inlineMediaControlsOverlay(); }
    // Null when the overlay has no player, which the tests use to see that it was dropped. The
    // overlay owns the player, so the pointer must not be used after the box has closed.
    MkFakeMediaPlayer *player() const
    {
        return dynamic_cast<MkFakeMediaPlayer *>(overlay().player());
    }

    // The note's media in document order, however deep (a table cell holds them three levels
    // down).
    std::shared_ptr<MkInlineMediaNode> media(int index) const
    {
        // Collected anew on each call, so the result fits the current document after a reopen. The
        // index counts audio and video alike: with a voice embed followed by a film, media(1) is
        // the film. An index past the end gives null.
        QList<std::shared_ptr<MkInlineMediaNode>> found;
        collectMedia(document->root(), found);
        return index < found.size() ? found.at(index) : nullptr;
    }
    static void collectMedia(const MkNode::Ptr &node,
                             QList<std::shared_ptr<MkInlineMediaNode>> &found)
    {
        // A node is added before its children are visited, which is what yields document order.
        if (auto media = std::dynamic_pointer_cast<MkInlineMediaNode>(node))
            found.append(media);
        for (const MkNode::Ptr &child : node->children())
            collectMedia(child, found);
    }
    // The index must name an existing embed, since media(index) is dereferenced unchecked. The
    // result is null when the node has no view or a view of another type.
    std::shared_ptr<MkInlineMediaNodeView> chip(int index) const
    {
        return std::dynamic_pointer_cast<MkInlineMediaNodeView>(
            view().rootNodeView()->maybeGetNodeView(media(index)->id()));
    }
    QPoint chipCenter(int index) const
    {
        // The rectangle is optional and is dereferenced here, so the chip must already have been
        // laid out; the frames pumped at the end of open() see to that.
        return chip(index)->contentBox()->viewportRect()->center().toPoint();
    }
    QWidget *viewport() const { return widget->surface().viewport(); }

    void caretInside(int index)
    {
        // Offset 2 counts within the embed's Markdown and falls just behind its "![", so the caret
        // is inside even for a one-letter label. The box needs frames after this, so callers go on
        // with boxShows() or frames().
        viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(media(index), 2));
        QApplication::processEvents();
    }
    void caretAtStart()
    {
        // The cast is unchecked: the note's first block has to be a text paragraph. Offset 0 lies
        // before the opening word, clear of an embed that follows it.
        viewModel().moveCaretToPosition(
            DocumentPosition(std::static_pointer_cast<MkTextNode>(mkTopBlock(*document, 0, true)),
                             TextNodePosition(0), MkPositionAffinity::downstream));
        QApplication::processEvents();
    }
    // Frames run until the box shows (or the time runs out).
    bool boxShows()
    {
        return QTest::qWaitFor(
            [this] {
                pump(1);
                return overlay().isBoxShown();
            },
            2000);
    }
    void frames(int count = 6)
    {
        // A fixed number of frames, for checks that something did not happen: there is no event to
        // wait for then. The short real wait after each frame lets the event loop deliver queued
        // work.
        for (int frame = 0; frame < count; ++frame) {
            pump(1);
            QTest::qWait(2);
        }
    }

    // Declared first and so destroyed last, after the document, editor and widget that may still
    // use files in it.
    QTemporaryDir dir;
    MkEditorServices services;
    MkRecordingViewHost menus;
    // Not reset by open(), so entries from an earlier note remain until a test clears them.
    std::shared_ptr<MkFakeMediaPlayer::Calls> calls = std::make_shared<MkFakeMediaPlayer::Calls>();
    // 205 seconds, shown as 3:25. Reset it before the box opens to get a player that knows no
    // duration until reportDuration() is called.
    std::optional<std::chrono::microseconds> durationOnOpen = std::chrono::seconds(205);
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

// Not playable audio, which is enough because the fake player decodes nothing; the tests compare
// these bytes and their digest.
const QByteArray kMediaTestAudioBytes = QByteArrayLiteral("RIFF fake wave bytes");

TEST_F(InlineMediaControlsTest, TheCaretInsideAnAudioEmbedOpensTheBoxBelowItsLastRow)
{
    open(QStringLiteral("Listen ![voice]({audio}) and ![film](clip.mp4) now\n"), true,
         kMediaTestAudioBytes);
    caretInside(0);
    ASSERT_TRUE(boxShows());
    const auto text = std::dynamic_pointer_cast<MkTextNodeView>(
        view().rootNodeView()->maybeGetNodeView(mkTopBlock(*document, 0)->id()));
    const QRectF paragraph = *text->textLayout()->globalBounds();
    // Measured against the whole paragraph, so the box may not cover a row of the text that holds
    // the embed.
    EXPECT_GE(overlay().boxGeometry().top(), paragraph.bottom());
    ASSERT_TRUE(player());
    EXPECT_EQ(calls->opened.size(), 1);
    EXPECT_FALSE(player()->state().playing);

    // Beside the chip, or inside a video's Markdown: no box, and the player is gone.
    caretAtStart();
    frames();
    EXPECT_FALSE(overlay().isBoxShown());
    EXPECT_EQ(overlay().player(), nullptr);
    // Read from the shared record, since the player that was disposed of can no longer be asked.
    EXPECT_EQ(calls->disposals, 1);
    viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(media(1), 2));
    frames();
    EXPECT_FALSE(overlay().isBoxShown());
}

TEST_F(InlineMediaControlsTest, NearTheViewportsBottomTheBoxOpensAboveTheEmbed)
{
    QString note;
    for (int line = 0; line < 13; ++line)
        note += QStringLiteral("Line %1 of the note.\n\n").arg(line);
    open(QStringLiteral("Listen ![voice]({audio}) now\n\n") + note
             + QStringLiteral("Bottom ![voice]({audio}) end\n"),
         true, kMediaTestAudioBytes);
    // Block 0 is the opening paragraph and blocks 1 to 13 are the filler lines, so the paragraph
    // at the bottom is block 14.
    const MkNode::Ptr last = mkTopBlock(*document, 14, true);
    std::shared_ptr<MkInlineMediaNode> bottom;
    for (const MkNode::Ptr &child : last->children()) {
        if (auto node = std::dynamic_pointer_cast<MkInlineMediaNode>(child))
            bottom = node;
    }
    ASSERT_TRUE(bottom);
    viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(bottom, 2));
    QApplication::processEvents();
    ASSERT_TRUE(boxShows());
    const auto text = std::dynamic_pointer_cast<MkTextNodeView>(
        view().rootNodeView()->maybeGetNodeView(last->id()));
    const QRectF paragraph = *text->textLayout()->globalBounds();
    // Checks the set-up, not the overlay: fewer than 60 pixels may remain under the paragraph, or
    // the box could fit below and the next check would prove nothing.
    ASSERT_GT(paragraph.bottom() + 60, viewport()->height()) << "the embed sits near the bottom";
    EXPECT_LE(overlay().boxGeometry().bottom(), paragraph.top());
}

TEST_F(InlineMediaControlsTest, ClosingKeepsItClosedUntilTheCaretComesBackAtTheRememberedPosition)
{
    // Without a duration the new player cannot seek at once, which makes the delayed seek at the
    // end of this test visible.
    durationOnOpen.reset();
    open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes);
    caretInside(0);
    ASSERT_TRUE(boxShows());
    player()->reportDuration(std::chrono::seconds(205));
    player()->advanceTo(std::chrono::seconds(42));
    overlay().controlsBox()->closeButton()->click();
    frames();
    EXPECT_FALSE(overlay().isBoxShown());
    EXPECT_EQ(overlay().dismissedNodeId(), media(0)->id());
    // Closing stores the position under the node's id, and the reopened box takes it from there.
    EXPECT_EQ(view().mediaPlaybackPositions().value(media(0)->id()), std::chrono::seconds(42));
    // Still inside: still closed.
    viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(media(0), 3));
    frames();
    EXPECT_FALSE(overlay().isBoxShown());

    // Leaving the embed is what lifts the dismissal; the move from offset 2 to 3 above stayed
    // inside it and did not.
    caretAtStart();
    frames();
    caretInside(0);
    ASSERT_TRUE(boxShows());
    // The new player has no duration yet: the seek waits for it.
    EXPECT_TRUE(calls->seeks.isEmpty());
    player()->reportDuration(std::chrono::seconds(205));
    frames(2);
    ASSERT_EQ(calls->seeks.size(), 1);
    EXPECT_EQ(calls->seeks.last(), std::chrono::seconds(42));
}

TEST_F(InlineMediaControlsTest, TheWaitForADurationEndsAfterFiveSeconds)
{
    durationOnOpen.reset();
    open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes);
    // Puts a remembered position in place directly, without a first playback.
    view().mediaPlaybackPositions().insert(media(0)->id(), std::chrono::seconds(9));
    caretInside(0);
    ASSERT_TRUE(boxShows());
    // Lets the start reach its wait before test time moves. Then 4.9 seconds is still short of the
    // limit, and a further 0.2 makes 5.1, after which the seek goes out although no duration was
    // ever reported.
    frames(2);
    timers.advance(std::chrono::milliseconds(4900));
    frames(2);
    EXPECT_TRUE(calls->seeks.isEmpty());
    timers.advance(std::chrono::milliseconds(200));
    frames(2);
    ASSERT_EQ(calls->seeks.size(), 1);
    EXPECT_EQ(calls->seeks.last(), std::chrono::seconds(9));
}

TEST_F(InlineMediaControlsTest, EachEmbedResumesWhereItWasForAsLongAsTheTabLives)
{
    QFile clip(dir.filePath(QStringLiteral("other.wav")));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write("other");
    clip.close();
    const QString note = QStringLiteral("One ![a]({audio}) two ![b](other.wav) end\n");
    open(note, true, kMediaTestAudioBytes);
    caretInside(0);
    ASSERT_TRUE(boxShows());
    // Kept as a bare pointer to compare identities: moving straight from one embed to the other
    // must not create a second player.
    MkFakeMediaPlayer *first = player();
    first->play();
    first->advanceTo(std::chrono::seconds(70));
    caretInside(1);
    frames();
    // The player is reused for the second embed.
    EXPECT_EQ(player(), first);
    EXPECT_EQ(calls->opened.last(), dir.filePath(QStringLiteral("other.wav")));
    caretInside(0);
    frames();
    // The 70 seconds were stored when the caret moved to the other embed, without the box being
    // closed. Playback was running then, yet coming back restores the position and stays paused.
    EXPECT_EQ(calls->seeks.last(), std::chrono::seconds(70));
    EXPECT_EQ(player()->state().position, std::chrono::seconds(70));
    EXPECT_FALSE(player()->state().playing);

    // A new tab remembers nothing.
    open(note, true, kMediaTestAudioBytes);
    // The seeks from the first tab are still in the shared record and would hide whether the new
    // tab made one.
    calls->seeks.clear();
    caretInside(0);
    ASSERT_TRUE(boxShows());
    frames();
    EXPECT_TRUE(calls->seeks.isEmpty());
    EXPECT_EQ(player()->state().position, std::chrono::microseconds(0));
}

TEST_F(InlineMediaControlsTest, SkipsStayWithinTheTrackAndTheTimeReadsMinutesAndSeconds)
{
    open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes);
    caretInside(0);
    ASSERT_TRUE(boxShows());
    MediaControlsBox &box = *overlay().controlsBox();
    // Ten seconds back from 5 would be -5, so the skip stops at 0. Ten forward from 200 would be
    // 210, so it stops at the track's end, 205.
    player()->advanceTo(std::chrono::seconds(5));
    box.backButton()->click();
    EXPECT_EQ(player()->state().position, std::chrono::microseconds(0));
    player()->advanceTo(std::chrono::seconds(200));
    box.forwardButton()->click();
    EXPECT_EQ(player()->state().position, std::chrono::seconds(205));
    // 7.4 seconds reads 0:07 because the fraction is dropped, and 205 seconds is 3 * 60 + 25,
    // hence 3:25.
    player()->advanceTo(std::chrono::milliseconds(7400));
    EXPECT_EQ(box.timeLabel()->text(), QStringLiteral("0:07 / 3:25"));
    box.playButton()->click();
    EXPECT_TRUE(player()->state().playing);
    EXPECT_EQ(box.playButton()->toolTip(), QStringLiteral("Pause"));
    box.stopButton()->click();
    EXPECT_FALSE(player()->state().playing);
    EXPECT_EQ(player()->state().position, std::chrono::microseconds(0));
    EXPECT_EQ(box.stopButton()->toolTip(), QStringLiteral("Stop"));
    EXPECT_EQ(box.backButton()->toolTip(), QStringLiteral("Back 10s"));
    EXPECT_EQ(box.forwardButton()->toolTip(), QStringLiteral("Forward 10s"));
    EXPECT_EQ(box.closeButton()->toolTip(), QStringLiteral("Close"));
    // The bar counts in milliseconds: 205 seconds gives 205000, and the drag to 60000 below is one
    // minute.
    EXPECT_EQ(box.seekBar()->maximum(), 205000);
    EXPECT_TRUE(box.seekBar()->isEnabled());

    // A drag holds the thumb where the user puts it and seeks once, at its end.
    MediaSeekBar &bar = *box.seekBar();
    calls->seeks.clear();
    bar.setSliderDown(true);
    bar.setSliderPosition(60000);
    EXPECT_EQ(bar.dragValue(), 60000);
    // Playback moving on during the drag must not pull the thumb away from 60000, nor may the drag
    // seek before it is released.
    player()->advanceTo(std::chrono::seconds(3));
    EXPECT_EQ(bar.value(), 60000);
    EXPECT_TRUE(calls->seeks.isEmpty());
    bar.setSliderDown(false);
    EXPECT_EQ(calls->seeks, (QList<std::chrono::microseconds>{std::chrono::seconds(60)}));
    EXPECT_EQ(bar.dragValue(), std::nullopt);
    EXPECT_EQ(bar.value(), 60000);
}

TEST_F(InlineMediaControlsTest, TheBoxTakesOneRowFrom420PixelsAndItsSeekBarFollowsTheRoom)
{
    struct Case
    {
        int width;
        bool menu;
        int seek;
    };
    // The rows fit the width less 280 with a menu and less 250 without, up to 140: 400 gives 120
    // with the menu, and 380 gives 130 without. At 300 the same sum would leave 20, but the bar
    // stays at 72.
    for (const Case &row : QList<Case>{{300, true, 72},
                                       {400, true, 120},
                                       {400, false, 140},
                                       {419, true, 139},
                                       {420, true, 140},
                                       {380, false, 130},
                                       {1000, true, 140}}) {
        EXPECT_EQ(MediaControlsBox::seekBarWidthFor(row.width, row.menu), row.seek) << row.width;
    }
    // The box is tested without an overlay here. The player is declared first so that it outlives
    // the box that points to it. It has opened nothing, hence the zero times and the disabled bar.
    MkFakeMediaPlayer player;
    MediaControlsBox box;
    box.setPlayer(&player);
    box.setAvailableWidth(419);
    EXPECT_FALSE(box.isSingleRow());
    box.setAvailableWidth(420);
    EXPECT_TRUE(box.isSingleRow());
    EXPECT_EQ(box.seekBar()->width(), 140);
    EXPECT_FALSE(box.hasMenu());
    EXPECT_FALSE(box.seekBar()->isEnabled());
    EXPECT_EQ(box.timeLabel()->text(), QStringLiteral("0:00 / 0:00"));
}

TEST_F(InlineMediaControlsTest, EmbeddedAudioPlaysFromAFileNamedByItsDigest)
{
    const QString folder = dir.filePath(QStringLiteral("media"));
    struct Case
    {
        QString mimeType;
        QString extension;
    };
    // The bytes are the same in the three rows, so the digest is too and the extension alone
    // differs. An unknown type falls back to "bin", and the upper-case type shows that case does
    // not matter.
    for (const Case &row : QList<Case>{{QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
                                       {QStringLiteral("audio/x-unknown"), QStringLiteral("bin")},
                                       {QStringLiteral("AUDIO/MPEG"), QStringLiteral("mp3")}}) {
        SCOPED_TRACE(row.mimeType.toStdString());
        open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes,
             row.mimeType);
        const QString expected = QDir(folder).filePath(mkMediaTestDigest(kMediaTestAudioBytes)
                                                       + QLatin1Char('.') + row.extension);
        EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))), expected);
        QFile written(expected);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), kMediaTestAudioBytes);
    }
    // A second playback uses the file as it is.
    const QString path = *mkWaitFor(overlay().playablePathForNode(media(0)));
    const QDateTime modified = QFileInfo(path).lastModified();
    // Gives the file system time to record a different modification time, so that rewriting the
    // file would show.
    QTest::qWait(20);
    EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))), path);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);

    // A planted file with other bytes is replaced before it is played.
    {
        // The inner scope closes the file, and so flushes the other bytes to disk, before playback
        // looks at it.
        QFile planted(path);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("something else");
    }
    EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))), path);
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), kMediaTestAudioBytes);
}

namespace {

// The permission bits of `path`; -1 when it is gone.
int mkMediaTestMode(const QString &path)
{
    struct stat info {};
    // lstat does not follow a link, so a link at the path would report its own mode and not its
    // target's. The mask drops the file type and keeps the set-id and sticky bits, so a comparison
    // with 0600 is exact.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST_F(InlineMediaControlsTest, EmbeddedMediaIsPrivateToTheUserAndGoesWithTheNote)
{
    const QString folder = dir.filePath(QStringLiteral("media"));
    const QString path = QDir(folder).filePath(mkMediaTestDigest(kMediaTestAudioBytes)
                                               + QStringLiteral(".m4a"));
    struct Case
    {
        const char *name;
        // What is there before the first playback.
        std::function<void()> prepare;
    };
    const QList<Case> cases{
        {"nothing yet", [] {}},
        {"a folder that others may enter",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             // Set explicitly because the mode of a new folder depends on the user's umask; the
             // same goes for the files below.
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
         }},
        {"a readable file with other bytes",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile planted(path);
             ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
             planted.write("something else");
             planted.close();
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
         }},
        {"the same bytes, readable by all",
         [&] {
             // The content already matches here, so reusing the file as it stands would leave it
             // at 0644: the mode has to be put right even when the bytes are.
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile planted(path);
             ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
             planted.write(kMediaTestAudioBytes);
             planted.close();
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
         }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The previous row's note must be closed first, because closing removes its media and
        // would otherwise take away what prepare() sets up. The state is also prepared before
        // open(), so the overlay meets it on the first playback.
        close();
        QDir(folder).removeRecursively();
        row.prepare();
        open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes,
             QStringLiteral("audio/x-m4a"));
        EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))), path);
        EXPECT_EQ(mkMediaTestMode(folder), 0700);
        EXPECT_EQ(mkMediaTestMode(path), 0600);
        // Closing the note leaves nothing behind.
        close();
        EXPECT_EQ(mkMediaTestMode(path), -1);
        EXPECT_EQ(mkMediaTestMode(folder), -1);
    }
}

TEST_F(InlineMediaControlsTest, AMediaFolderThatIsALinkIsNeverPlayedFrom)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link leads to a real, writable folder, so writing through it would succeed. The test
    // therefore asks for no path at all and for no file at the far end.
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath(QStringLiteral("media"))));
    open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes);
    EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))), std::nullopt);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList());
}

TEST_F(InlineMediaControlsTest, StartUpClearsWhatAnEarlierRunLeft)
{
    const QString folder = dir.filePath(QStringLiteral("left"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile left(QDir(folder).filePath(QStringLiteral("left.wav")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    MkInlineMediaControlsOverlay::clearTemporaryMedia(folder);
    // The folder goes along with its content, not just the files in it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(MkInlineMediaControlsOverlay::defaultTemporaryMediaFolder().endsWith(
        QLatin1String("/mnemark_embedded_media")));
    // The fixed folder name must not sit directly in the shared temporary directory.
    EXPECT_FALSE(MkInlineMediaControlsOverlay::defaultTemporaryMediaFolder().startsWith(
        QDir::tempPath() + QStringLiteral("/mnemark_embedded_media")));
}

TEST_F(InlineMediaControlsTest, AnAssetIdNeverChoosesThePath)
{
    open(QStringLiteral("Listen ![voice](mk:audio:../../x) now\n"));
    // Registers the data under an id chosen by the test instead of one computed from the bytes, so
    // that the id can contain "../" parts. The file must still land directly in the media folder.
    document->root()->assetStore().addDataUri(
        QStringLiteral("audio:../../x"),
        QStringLiteral("data:audio/wav;base64,")
            + QString::fromLatin1(kMediaTestAudioBytes.toBase64()));
    const std::optional<QString> path = mkWaitFor(overlay().playablePathForNode(media(0)));
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(),
              QDir(dir.filePath(QStringLiteral("media"))).absolutePath());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.wav"))));
    // The note was made from a string and never saved, so the directory should hold no files at
    // its top level, just the media folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(InlineMediaControlsTest, LinksReachThePlayerOnlyAsFilesOrWebAddresses)
{
    struct Case
    {
        QString source;
        bool playable;
    };
    // None of these files is created, so the answer depends on the form of the link and not on
    // whether its target exists. The two foreign schemes end in ".wav" so that they still count as
    // audio embeds.
    for (const Case &row :
         QList<Case>{{QStringLiteral("edl://clip.wav"), false},
                     {QStringLiteral("lavfi://sine.wav"), false},
                     {QStringLiteral("https://example.com/a.mp3"), true},
                     {QStringLiteral("file://") + dir.filePath(QStringLiteral("a.wav")), true},
                     {QStringLiteral("a.wav"), true}}) {
        SCOPED_TRACE(row.source.toStdString());
        open(QStringLiteral("Listen ![voice](%1) now\n").arg(row.source));
        ASSERT_TRUE(media(0));
        EXPECT_EQ(mkWaitFor(overlay().playablePathForNode(media(0))).has_value(), row.playable);
    }
    open(QStringLiteral("Listen ![voice](edl://clip.wav) now\n"));
    caretInside(0);
    ASSERT_TRUE(boxShows());
    // The box still appears for a refused link, but in its empty state, and the player is never
    // asked to open anything. The lookups above opened no box, so the record is empty up to here.
    EXPECT_TRUE(calls->opened.isEmpty());
    EXPECT_EQ(overlay().controlsBox()->timeLabel()->text(), QStringLiteral("0:00 / 0:00"));
    EXPECT_FALSE(overlay().controlsBox()->seekBar()->isEnabled());
}

TEST_F(InlineMediaControlsTest, AFailingPlaybackStartShowsNoBox)
{
    open(QStringLiteral("Listen ![voice]({audio}) now\n"), true, kMediaTestAudioBytes,
         QStringLiteral("audio/wav"), false);
    caretInside(0);
    // Runs a fixed number of frames because boxShows() would use up its whole two seconds waiting
    // for a box that must not come.
    frames(10);
    EXPECT_FALSE(overlay().isBoxShown());
    EXPECT_EQ(overlay().player(), nullptr);
}

TEST_F(InlineMediaControlsTest, ChipTapsMoveTheCaretInEditModeAndToggleTheControlsInViewMode)
{
    open(QStringLiteral("Listen ![voice]({audio}) and ![film](clip.mp4) now\n"), true,
         kMediaTestAudioBytes);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipCenter(0));
    frames();
    EXPECT_TRUE(chip(0)->isActive());
    // In edit mode the caret decides what is open; this id belongs to view mode and stays unset.
    EXPECT_FALSE(root().openMediaControlsNodeId());

    open(QStringLiteral("Listen ![voice]({audio}) and ![film](clip.mp4) now\n"), false,
         kMediaTestAudioBytes);
    // Reopening created a new document and new views, so nodes and chips are looked up again and
    // not kept from the first half.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipCenter(0));
    ASSERT_TRUE(boxShows());
    EXPECT_EQ(root().openMediaControlsNodeId(), media(0)->id());
    EXPECT_TRUE(chip(0)->isChipActive());
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipCenter(0));
    frames();
    EXPECT_FALSE(root().openMediaControlsNodeId());
    EXPECT_FALSE(overlay().isBoxShown());

    // A video chip turns primary, but no box opens.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipCenter(1));
    frames();
    EXPECT_EQ(root().openMediaControlsNodeId(), media(1)->id());
    EXPECT_TRUE(chip(1)->isChipActive());
    // Compares a chip that is open with one that was just toggled off, which shows the change of
    // colour without naming a colour.
    EXPECT_NE(chip(1)->contentBox()->inputs().glyphColor,
              chip(0)->contentBox()->inputs().glyphColor);
    EXPECT_FALSE(overlay().isBoxShown());
}

TEST_F(InlineMediaControlsTest, AChipInATableCellIsPlacedInItsCellAndATapOpensTheBox)
{
    open(QStringLiteral("| Sound | Name |\n| --- | --- |\n| ![voice]({audio}) | Voice |\n"), false,
         kMediaTestAudioBytes);
    // Checked before chipCenter() is called, which would dereference the same optional.
    const std::optional<QRectF> shown = chip(0)->contentBox()->viewportRect();
    ASSERT_TRUE(shown.has_value());
    EXPECT_FALSE(shown->isEmpty());
    EXPECT_GT(shown->top(), 30); // below the header row
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipCenter(0));
    ASSERT_TRUE(boxShows());
    EXPECT_EQ(root().openMediaControlsNodeId(), media(0)->id());
}

TEST_F(InlineMediaControlsTest, TheChipMenuFollowsTheSourceAndTheHandlers)
{
    const QString divider = QStringLiteral("---");
    struct Case
    {
        const char *name;
        QString source;
        bool handlers;
        QStringList labels;
    };
    // Order matters in the expected labels. The divider appears when there are entries on both
    // sides of it, so the linked row without handlers has none.
    const QList<Case> cases{
        {"embedded, handlers",
         QStringLiteral("{audio}"),
         true,
         {QStringLiteral("Save as..."), QStringLiteral("Move as...")}},
        {"linked, handlers",
         QStringLiteral("clip.wav"),
         true,
         {QStringLiteral("Save as..."), divider, QStringLiteral("Change to embedded")}},
        {"linked, no handlers",
         QStringLiteral("clip.wav"),
         false,
         {QStringLiteral("Change to embedded")}},
        {"embedded, no handlers", QStringLiteral("{audio}"), false, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        open(QStringLiteral("Listen ![voice](%1) now\n").arg(row.source), true,
             kMediaTestAudioBytes);
        // Set after open(), which builds a new editor, so handlers from one row do not carry over
        // into the next. Empty functions suffice, since the menu depends on their presence and
        // nothing here runs them.
        if (row.handlers) {
            viewModel().setSaveMediaHandler([](MkInlineImageNodeViewModel &) {});
            viewModel().setMoveEmbeddedMediaHandler([](MkInlineImageNodeViewModel &) {});
        }
        // The recording host is a fixture member and keeps the menus of earlier rows.
        menus.menus.clear();
        QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, chipCenter(0));
        if (row.labels.isEmpty()) {
            // With no entries to offer, no menu is requested at all, not an empty one.
            EXPECT_TRUE(menus.menus.isEmpty());
        } else {
            ASSERT_EQ(menus.menus.size(), 1);
            EXPECT_EQ(menus.lastLabels(), row.labels);
        }
        // A right click opens the menu without putting the caret into the embed, unlike a left
        // click in edit mode.
        EXPECT_FALSE(chip(0)->isActive());
    }
}

} // namespace
