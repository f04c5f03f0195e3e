/*
 * Tests the recording bar from its layout arithmetic up to a recording inserted into a note. The
 * fixture opens a real Markdown file in a pane and gives the bar a fake recorder, a fake plugin
 * channel and hand-driven ticks, so no microphone or clock is involved. A bar starts
 * asynchronously, counts ticks and closes through a callback that carries either a file path or
 * nothing. Because starting and closing finish in the event loop, tests call settle() before
 * reading the outcome. The last test goes through the note action and checks the exported source.
 */
#include "ui/media/mk_audio_recorder_bar.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "platform/audio_recording/mk_fake_audio_recorder.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs several rounds because handling one event can post another, as when a coroutine resumes.
// Deferred deletes are sent explicitly since processEvents() does not handle them, and guarded
// pointers to closed bars would otherwise stay set.
void settle()
{
    for (int round = 0; round < 10; ++round) {
        QApplication::processEvents(QEventLoop::AllEvents);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(AudioRecorderBarLayout, PlacesTheBarNextToTheAnchorInsideTheLimits)
{
    struct Case
    {
        const char *name;
        AudioRecorderBarFrame frame;
        std::optional<QRectF> anchor;
        QRectF expected;
    };
    // Horizontally the bar starts at the anchor's left, but not below 8. The upper limit leaves
    // room for the widest bar, 340, and not for this one's 300: 800 - 8 - 340 = 452. In an overlay
    // 200 wide the bar shrinks to 200 - 16 = 184, and in one 10 wide to 0, never to a negative
    // width.
    const QSizeF bar(300, 40);
    // Vertically the bar goes 6 below the anchor: 100 + 20 + 6 = 126. If that passes the lower
    // limit it goes 6 above: 560 - 6 - 40 = 514. If neither fits, it takes the lowest allowed top:
    // 70 - 8 - 40 = 22. The bottom inset and the keyboard add up, so the fourth case has its limit
    // at 600 - 20 - 200 - 8 = 372. Without an anchor the margin is 24: 600 - 10 - 100 - 24 - 40 =
    // 426.
    const Case cases[] = {
        {"room below", {QSizeF(800, 600)}, QRectF(100, 100, 2, 20), QRectF(100, 126, 300, 40)},
        {"near the bottom: above the caret", {QSizeF(800, 600)}, QRectF(100, 560, 2, 20),
         QRectF(100, 514, 300, 40)},
        {"too close to both limits: the lowest allowed top", {QSizeF(800, 70)},
         QRectF(100, 20, 2, 20), QRectF(100, 22, 300, 40)},
        {"keyboard and safe areas move the limits", {QSizeF(800, 600), 30, 20, 200},
         QRectF(100, 340, 2, 20), QRectF(100, 294, 300, 40)},
        {"left edge clamped", {QSizeF(800, 600)}, QRectF(-50, 100, 2, 20),
         QRectF(8, 126, 300, 40)},
        {"right edge clamped", {QSizeF(800, 600)}, QRectF(700, 100, 2, 20),
         QRectF(452, 126, 300, 40)},
        {"narrow overlay: width W - 16", {QSizeF(200, 600)}, QRectF(50, 100, 2, 20),
         QRectF(8, 126, 184, 40)},
        {"no overlay width", {QSizeF(10, 600)}, QRectF(0, 100, 2, 20), QRectF(8, 126, 0, 40)},
        {"no anchor: centred, bottom 24 above", {QSizeF(800, 600)}, std::nullopt,
         QRectF(250, 536, 300, 40)},
        {"no anchor with a keyboard", {QSizeF(800, 600), 0, 10, 100}, std::nullopt,
         QRectF(250, 426, 300, 40)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mkAudioRecorderBarGeometry(row.frame, bar, row.anchor), row.expected);
    }
    // At most 340 wide.
    EXPECT_EQ(mkAudioRecorderBarGeometry({QSizeF(800, 600)}, QSizeF(500, 40), std::nullopt).width(),
              340);
}

TEST(AudioRecorderBarLayout, DurationsCountMinutesWithoutLimit)
{
    EXPECT_EQ(mkFormatRecordingDuration(std::chrono::seconds(0)), QStringLiteral("0:00"));
    EXPECT_EQ(mkFormatRecordingDuration(std::chrono::seconds(5)), QStringLiteral("0:05"));
    EXPECT_EQ(mkFormatRecordingDuration(std::chrono::seconds(61)), QStringLiteral("1:01"));
    // These 4502 seconds are 75 minutes and 2 seconds; there is no hour part, so the text is not
    // 1:15:02.
    EXPECT_EQ(mkFormatRecordingDuration(std::chrono::minutes(75) + std::chrono::seconds(2)),
              QStringLiteral("75:02"));
}

class AudioRecorderBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        services.pluginRegistrationController = &plugins;
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
        window.resize(800, 600);
        window.show();
        notePath = folder.filePath(QStringLiteral("a.md"));
        QFile file(notePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("note");
        file.close();
        // Opening is asynchronous, and the editor is used only once it has finished.
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        MkDocumentEditor &editor = *pane.editor();
        MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
        // The block is materialized before a text position inside it is handed to the view model.
        editor.document().ensureNodeMaterialized(*block);
        // Offset 0 is just before "note"; the insertion test relies on this starting point.
        editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
    }

    void TearDown() override
    {
        // The pane is disposed of first, and the events this leaves behind are then run while the
        // fixture's members still exist.
        pane.dispose();
        settle();
    }

    AudioRecorderBarServices barServices()
    {
        AudioRecorderBarServices result;
        // Called when the bar asks for a recorder, so whatever configure holds at that moment
        // applies. The bar owns the fake, and the raw pointer is valid only as long as it lives;
        // the shared calls object can still be read after the recorder is gone.
        result.recorders = [this] {
            auto fake = std::make_unique<MkFakeAudioRecorder>();
            configure(*fake);
            recorder = fake.get();
            calls = fake->calls;
            return std::unique_ptr<MkAudioRecorder>(std::move(fake));
        };
        result.registration = &plugins;
        // The shown time then moves only when a test calls tick().
        result.manualTicks = true;
        return result;
    }

    // A bar whose closings are counted.
    QPointer<AudioRecorderBar> showBar()
    {
        // The bar is returned as a guarded pointer because it deletes itself after closing, and
        // tests read a null pointer as proof of that.
        auto *bar = new AudioRecorderBar(&window, pane, pane.captureCaretAnchor(), barServices(),
                                         [this](std::optional<QString> path) {
                                             ++closings;
                                             closedWith = std::move(path);
                                         });
        settle();
        return bar;
    }

    // Declaration order matters: plugins is built on channel and pane on services. Destruction
    // runs in reverse, so each one outlives what was built on it.
    QTemporaryDir folder;
    QString notePath;
    QWidget window;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
    std::function<void(MkFakeAudioRecorder &)> configure = [](MkFakeAudioRecorder &) {};
    MkFakeAudioRecorder *recorder = nullptr;
    std::shared_ptr<MkFakeAudioRecorder::Calls> calls;
    int closings = 0;
    std::optional<QString> closedWith;
};

TEST_F(AudioRecorderBarTest, StartsThenCountsTicksAndStopHandsTheFileOver)
{
    // Holding the replies back keeps the bar in its starting state, which would otherwise be over
    // by the time showBar() returns.
    channel.holdReplies();
    QPointer<AudioRecorderBar> bar = showBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->statusText(), QStringLiteral("Starting..."));
    EXPECT_FALSE(bar->stopButton()->isEnabled());
    EXPECT_TRUE(bar->cancelButton()->isEnabled());
    EXPECT_EQ(bar->stopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(bar->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), 340);

    channel.releaseReplies();
    settle();
    ASSERT_FALSE(bar->isStarting());
    EXPECT_EQ(bar->statusText(), QStringLiteral("0:00"));
    EXPECT_TRUE(bar->stopButton()->isEnabled());
    for (int tick = 0; tick < 5; ++tick) {
        bar->tick();
    }
    EXPECT_EQ(bar->statusText(), QStringLiteral("0:05"));
    // Each tick is one second: 5 + 56 = 61, shown as 1:01.
    for (int tick = 0; tick < 56; ++tick) {
        bar->tick();
    }
    EXPECT_EQ(bar->statusText(), QStringLiteral("1:01"));
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->startedConfig.bitRate, 128000);
    EXPECT_EQ(recorder->startedConfig.sampleRate, 44100);
    EXPECT_EQ(recorder->startedConfig.channels, 2);
    // Copied before Stop is clicked, since closing disposes of the recorder.
    const QString path = recorder->startedPath;
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("mk_recording_")));

    bar->stopButton()->click();
    settle();
    EXPECT_FALSE(bar);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(closedWith, path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(calls->disposals, 1);
    // Stop hands the file to the callback and leaves it on disk, so the test has to delete it.
    QFile::remove(path);
}

TEST_F(AudioRecorderBarTest, CancelDeletesTheFileAndASecondCloseDoesNothing)
{
    QPointer<AudioRecorderBar> bar = showBar();
    ASSERT_TRUE(bar && !bar->isStarting());
    const QString path = *bar->filePath();
    ASSERT_TRUE(QFileInfo::exists(path));
    bar->cancelButton()->click();
    // Called before any event runs, so the bar still exists. The first close wins: one callback,
    // with no path, despite the path given here.
    bar->closeWith(QStringLiteral("/other"));
    settle();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(closedWith, std::nullopt);
    // Cancelling also stops the recorder, and the second close does not stop it again.
    EXPECT_EQ(calls->stops, 1);
}

TEST_F(AudioRecorderBarTest, FailuresShowTheirTextWithDismiss)
{
    struct Case
    {
        const char *name;
        std::function<void(MkFakeAudioRecorder &)> configure;
        QString text;
    };
    const Case cases[] = {
        {"no permission", [](MkFakeAudioRecorder &fake) { fake.permission = false; },
         QStringLiteral("Microphone permission denied")},
        {"start fails", [](MkFakeAudioRecorder &fake) { fake.failsStart = true; },
         QStringLiteral("Could not start recording")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Must be set before showBar(), which makes the recorder. The closing count is reset
        // because all rows share one fixture.
        configure = row.configure;
        closings = 0;
        QPointer<AudioRecorderBar> bar = showBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->statusText(), row.text);
        EXPECT_TRUE(bar->dismissButton()->isVisible());
        EXPECT_EQ(bar->dismissButton()->text(), QStringLiteral("Dismiss"));
        EXPECT_FALSE(bar->stopButton()->isVisible());
        bar->dismissButton()->click();
        settle();
        EXPECT_FALSE(bar);
        EXPECT_EQ(closings, 1);
        EXPECT_EQ(closedWith, std::nullopt);
    }
}

TEST_F(AudioRecorderBarTest, ARecordingLandsWhereTheCaretWasWhenItBegan)
{
    OpenedNoteActionsDependencies dependencies;
    dependencies.activePane = [this] { return &pane; };
    QStringList messages;
    dependencies.showMessage = [&messages](const QString &message) { messages.append(message); };
    dependencies.recordAudio = [this](MkDocumentPaneController &target,
                                      std::optional<DocumentPosition> position) {
        return showAudioRecorderOverlay(&window, target, std::move(position), barServices());
    };
    OpenedNoteActions actions(std::move(dependencies));

    bool done = false;
    // The closure is a named local because a coroutine lambda reads its captures from the closure
    // object, which must outlive the suspended coroutine.
    auto run = [&]() -> QCoro::Task<void> {
        co_await actions.recordAudio();
        done = true;
    };
    // The task runs up to its first suspension right away and goes on without being awaited; done
    // tells when it has finished.
    run();
    settle();
    auto *bar = window.findChild<AudioRecorderBar *>();
    ASSERT_TRUE(bar);
    const QString path = *bar->filePath();
    // The caret moves on while recording.
    MkDocumentEditor &editor = *pane.editor();
    // Offset 4 is the end of "note". The recording must still land at offset 0, which is why the
    // pattern below ends in the untouched word.
    editor.documentViewModel().moveCaretToPosition(
        DocumentPosition(firstTopBlockNodeIn(*editor.document().root()), TextNodePosition(4)));
    bar->tick();
    bar->stopButton()->click();
    settle();
    ASSERT_TRUE(done);
    EXPECT_TRUE(messages.isEmpty());
    // Anchored at the start of the source, the pattern wants an image link whose name holds eight
    // digits, an underscore, six digits, a dot and three digits.
    EXPECT_TRUE(pane.exportSource().contains(QRegularExpression(
        QStringLiteral("^!\\[\\d{8}_\\d{6}\\.\\d{3}_audio\\.m4a\\]\\(mk:[^)]*\\)note"))))
        << pane.exportSource().toStdString();
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("data:audio/mp4;base64,")));
    // The audio is now embedded in the note as base64 data, and the temporary recording is
    // expected to be gone.
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
