/*
 * Drives the insertion of images, audio, photos and recordings into a note and checks both the
 * result code and the Markdown source the pane exports. The fixture opens a real file in a
 * temporary folder and wires fakes for dialogs, clipboard and camera; callbacks on the action
 * layer count questions and recordings and collect messages. Some tests call the pane directly,
 * others go through OpenedNoteActions, which turns a pane's result into a message for the user.
 * Downloads run against a loopback server with scripted answers. A test sets the fakes' answers
 * first, then waits for the task, then reads the exported source and the counters.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/image_picker/mk_fake_image_picker.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

// Stays outside the unnamed namespace below, because a class declared in there would be a
// different type from one of the same name that a header declares as a friend.
class MkDocumentPaneMediaSourcesTestAccess
{
public:
    // Overwrites the limits stored in the pane, so they hold for its later downloads too and not
    // just for the next one. Tests lower them so that a silent server costs half a second and a
    // small body can exceed the cap.
    static void setDownloadLimits(MkDocumentPaneController &pane, std::chrono::milliseconds timeout,
                                  qint64 maxBytes)
    {
        pane.m_mediaDownloadLimits = MkHttpGetLimits{timeout, maxBytes};
    }
};

namespace {

// A loopback HTTP server that answers each path with a scripted response; a path without one
// is never answered (a stalled server).
class MkScriptedHttpServer : public QObject
{
public:
    // The parts are written to the socket as they stand. The status line goes in without
    // "HTTP/1.1" or a line end, and each header needs its own "\r\n", since Content-Length is
    // appended directly after the headers.
    struct Response
    {
        QByteArray statusLine;
        QByteArray headers;
        QByteArray body;
    };

    MkScriptedHttpServer()
    {
        // No port is given, so the system picks a free one and parallel runs don't collide. url()
        // reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Counted on accept, before a byte is read, so a client that connects but never
                // sends a valid request still shows up.
                ++connections;
                // The socket is the context object of its own handlers, so they are disconnected
                // once it is deleted.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { answer(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                 &QObject::deleteLater);
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + path;
    }

    // Keyed by the raw path of the request line, such as "/ok.png". Fill it before the request is
    // sent: a path that is absent when the request arrives gets no later answer.
    QHash<QByteArray, Response> responses;
    int connections = 0;

private:
    void answer(QTcpSocket &socket)
    {
        const QByteArray request = socket.readAll();
        // "GET /ok.png HTTP/1.1" splits at the spaces into "GET", "/ok.png" and the rest, so index
        // 1 is the path. value() yields an empty array instead of failing when there is no second
        // part.
        const QByteArray path = request.split(' ').value(1);
        const auto found = responses.constFind(path);
        if (found == responses.constEnd()) {
            // Returns with the socket still open, so the client sees neither data nor a close and
            // has to end the wait by its own timeout.
            return;
        }
        // Content-Length comes from the scripted body, 3 for "png" and 0 for an empty one, so a
        // failed download is due to the status, type or size under test and not to a truncated
        // reply.
        socket.write("HTTP/1.1 " + found->statusLine + "\r\n" + found->headers
                     + "Content-Length: " + QByteArray::number(found->body.size())
                     + "\r\nConnection: close\r\n\r\n" + found->body);
        // Closes only after the pending bytes are written; the disconnected signal then schedules
        // the socket's deletion.
        socket.disconnectFromHost();
    }

    // Declared last and therefore destroyed first: its remaining child sockets go while the
    // response table still exists.
    QTcpServer m_server;
};

// Member order matters here. The pane is built from services, and plugins from channel, so those
// come first; destruction runs in reverse, so actions goes before the pane and the pane before the
// fakes that services points to.
class MkDocumentPaneMediaSourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The pane was already constructed with services while these pointers were unset. It has
        // to look them up at the time of use, which is also what lets tests set imagePicker to
        // null later.
        services.clipboard = &clipboard;
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        services.imagePicker = &picker;
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Notes")));
        // The note sits one level below the folder where writeFile puts the media files.
        notePath = folder.filePath(QStringLiteral("Notes/a.md"));
        ASSERT_TRUE(mkWriteTestFile(notePath, "note"));
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        // Insertions without an explicit position go to the caret, so it needs a defined place in
        // the text "note".
        mkPlaceCaretAtNoteStart(pane);

        OpenedNoteActionsDependencies dependencies;
        dependencies.activePane = [this] { return &pane; };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        // A coroutine lambda does not copy its captures into the coroutine frame; the frame refers
        // to the closure. The callable stored in actions therefore has to outlive the task, which
        // holds because tests wait for each task to finish.
        dependencies.askImageUrl = [this]() -> QCoro::Task<std::optional<QString>> {
            ++urlQuestions;
            // Returned as a copy: the task would move a member out.
            const std::optional<QString> answer = urlAnswer;
            co_return answer;
        };
        dependencies.recordAudio =
            [this](MkDocumentPaneController &,
                   std::optional<DocumentPosition> position) -> QCoro::Task<std::optional<QString>> {
            ++recordings;
            // Stored even when it is empty, so a test can tell a request that passed a position
            // from one that did not.
            recordedAt = position;
            const std::optional<QString> answer = recordingAnswer;
            co_return answer;
        };
        actions = std::make_unique<OpenedNoteActions>(std::move(dependencies));
    }

    void TearDown() override
    {
        // The pane is disposed of first, then pending events get their turn while the fixture
        // members that callbacks point to are still alive.
        pane.dispose();
        mkSettleEvents();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // don't compile in a function that returns one.
        EXPECT_TRUE(mkWriteTestFile(path, bytes));
        return path;
    }

    // The data URI's type of the one embedded asset, and the alt text of the reference.
    bool embeds(const QString &alt, const QString &mimeType) const
    {
        // For "ok.png" and "image/png" this looks for "![ok.png](mk:" and
        // "data:image/png;base64,". The two searches are independent, so they describe the same
        // asset only while the note holds a single one; tests reopen the note before inserting
        // another.
        const QString source = pane.exportSource();
        return source.contains(QStringLiteral("![") + alt + QStringLiteral("](mk:"))
               && source.contains(QStringLiteral("data:") + mimeType + QStringLiteral(";base64,"));
    }

    QString embeddedAlt() const
    {
        // Captures the text between the brackets of the first reference: "![ok.png](mk:" gives
        // "ok.png". Without a match the result is an empty string, which makes the suffix checks
        // fail as wanted.
        static const QRegularExpression reference(QStringLiteral("!\\[([^\\]]*)\\]\\(mk:"));
        return reference.match(pane.exportSource()).captured(1);
    }

    QTemporaryDir folder;
    QString notePath;
    MkFakeClipboard clipboard;
    MkFakeFileDialogs dialogs;
    MkFakeImagePicker picker;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
    std::unique_ptr<OpenedNoteActions> actions;
    QStringList messages;
    int urlQuestions = 0;
    std::optional<QString> urlAnswer;
    int recordings = 0;
    std::optional<DocumentPosition> recordedAt;
    std::optional<QString> recordingAnswer;
};

TEST_F(MkDocumentPaneMediaSourcesTest, PickedFilesGetTheTypeOfTheirExtension)
{
    // The content is not a real JPEG, so the type can only come from the name. The upper-case
    // extension has to match as well, while the alt text keeps its spelling.
    dialogs.openAnswers = {writeFile(QStringLiteral("Photo.JPG"), "jpeg")};
    EXPECT_EQ(mkWaitFor(pane.insertImageFromDisk()), NoteImageInsertResult::inserted);
    EXPECT_TRUE(embeds(QStringLiteral("Photo.JPG"), QStringLiteral("image/jpeg")))
        << pane.exportSource().toStdString();
    // Fatal on a mismatch, because first() below needs a non-empty list.
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests.first().title, QStringLiteral("Insert Image"));
    EXPECT_EQ(dialogs.openRequests.first().filters.first().extensions,
              (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                           QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")}));

    // Loads "note" from disk again and so drops the unsaved image, leaving the audio as the only
    // asset for embeds().
    mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
    // A name without an extension offers nothing to derive a type from, which gives the generic
    // application/octet-stream.
    dialogs.openAnswers = {writeFile(QStringLiteral("voice"), "audio")};
    EXPECT_EQ(mkWaitFor(pane.insertAudioFromDisk()), NoteMediaInsertResult::inserted);
    EXPECT_TRUE(embeds(QStringLiteral("voice"), QStringLiteral("application/octet-stream")))
        << pane.exportSource().toStdString();
    EXPECT_EQ(dialogs.openRequests.last().title, QStringLiteral("Insert Audio"));

    // Cancelled, and a picked file that is empty.
    EXPECT_EQ(mkWaitFor(pane.insertImageFromDisk()), NoteImageInsertResult::cancelled);
    dialogs.openAnswers = {writeFile(QStringLiteral("empty.png"), "")};
    EXPECT_EQ(mkWaitFor(pane.insertImageFromDisk()), NoteImageInsertResult::failed);
}

TEST_F(MkDocumentPaneMediaSourcesTest, ACameraPhotoWithoutTypeIsAJpegWithAGeneratedName)
{
    // The picker reports an empty type. The expected JPEG type and "_image.jpg" name show that the
    // .heic extension is not consulted for either.
    picker.answer = MkPickedImage{writeFile(QStringLiteral("IMG_1.heic"), "heic"), QString()};
    EXPECT_EQ(mkWaitFor(pane.insertPhotoFromCamera()), NoteImageInsertResult::inserted);
    EXPECT_TRUE(embeddedAlt().endsWith(QStringLiteral("_image.jpg"))) << embeddedAlt().toStdString();
    EXPECT_TRUE(embeds(embeddedAlt(), QStringLiteral("image/jpeg")));

    // An absent answer means the user backed out, which is a different result from the picker
    // failing below.
    picker.answer.reset();
    EXPECT_EQ(mkWaitFor(pane.insertPhotoFromCamera()), NoteImageInsertResult::cancelled);
    picker.fails = true;
    EXPECT_EQ(mkWaitFor(pane.insertPhotoFromCamera()), NoteImageInsertResult::failed);
    // The desktop's own picker has no camera.
    services.imagePicker = nullptr;
    EXPECT_EQ(mkWaitFor(pane.insertPhotoFromCamera()), NoteImageInsertResult::failed);
}

TEST_F(MkDocumentPaneMediaSourcesTest, UrlDownloadsInsertOnlyWhatAWebServerAnswersWith200)
{
    MkScriptedHttpServer server;
    // The 204 and 206 rows are success codes other than 200, and "/part" even carries a type and a
    // body, so only its status can cause the refusal. "/big.png" has 64 bytes against the cap of
    // 32 set below. "/stalled" is left out on purpose to run into the timeout.
    server.responses = {
        {"/ok.png", {"200 OK", "Content-Type: image/png\r\n", "png"}},
        {"/upper", {"200 OK", "Content-Type: IMAGE/PNG; charset=binary\r\n", "png"}},
        {"/pic.webp", {"200 OK", "", "webp"}},
        {"/dir/", {"200 OK", "", "bytes"}},
        {"/empty.png", {"200 OK", "Content-Type: image/png\r\n", ""}},
        {"/none", {"204 No Content", "", ""}},
        {"/part", {"206 Partial Content", "Content-Type: image/png\r\n", "png"}},
        {"/missing", {"404 Not Found", "", "gone"}},
        {"/to-file", {"302 Found", "Location: file:///etc/passwd\r\n", ""}},
        {"/big.png", {"200 OK", "Content-Type: image/png\r\n", QByteArray(64, 'x')}},
    };
    MkDocumentPaneMediaSourcesTestAccess::setDownloadLimits(pane, std::chrono::milliseconds(500),
                                                            32);
    // An empty alt in an inserted row stands for a generated name. Rows that expect a failure
    // leave alt and mimeType empty, as the loop never reads them.
    struct Case
    {
        const char *name;
        QString path;
        NoteImageInsertResult expected;
        QString alt;
        QString mimeType;
    };
    // The type comes from the header when there is one, without parameters and in lower case:
    // "IMAGE/PNG; charset=binary" becomes "image/png". Otherwise the extension decides, as for
    // "/pic.webp", and "/dir/", which has neither, falls back to application/octet-stream.
    const Case cases[] = {
        {"image", QStringLiteral("/ok.png"), NoteImageInsertResult::inserted,
         QStringLiteral("ok.png"), QStringLiteral("image/png")},
        {"upper-case type", QStringLiteral("/upper"), NoteImageInsertResult::inserted,
         QStringLiteral("upper"), QStringLiteral("image/png")},
        {"type from the name", QStringLiteral("/pic.webp"), NoteImageInsertResult::inserted,
         QStringLiteral("pic.webp"), QStringLiteral("image/webp")},
        {"no name", QStringLiteral("/dir/"), NoteImageInsertResult::inserted, QString(),
         QStringLiteral("application/octet-stream")},
        {"empty body", QStringLiteral("/empty.png"), NoteImageInsertResult::failed, {}, {}},
        {"204", QStringLiteral("/none"), NoteImageInsertResult::failed, {}, {}},
        {"206", QStringLiteral("/part"), NoteImageInsertResult::failed, {}, {}},
        {"404", QStringLiteral("/missing"), NoteImageInsertResult::failed, {}, {}},
        {"redirect to a file", QStringLiteral("/to-file"), NoteImageInsertResult::failed, {}, {}},
        {"body over the cap", QStringLiteral("/big.png"), NoteImageInsertResult::failed, {}, {}},
        {"stalled", QStringLiteral("/stalled"), NoteImageInsertResult::failed, {}, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from the text on disk, so an image from the row before can't satisfy or
        // spoil this row's checks.
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        mkPlaceCaretAtNoteStart(pane);
        // The two leading spaces check that the address is trimmed before it is parsed.
        EXPECT_EQ(mkWaitFor(pane.insertImageFromUrl(QStringLiteral("  ") + server.url(row.path))),
                  row.expected);
        if (row.expected != NoteImageInsertResult::inserted) {
            // A failed download must leave no trace in the note, not even an empty reference.
            EXPECT_EQ(pane.exportSource(), QStringLiteral("note"));
            continue;
        }
        if (row.alt.isEmpty()) {
            EXPECT_TRUE(embeddedAlt().endsWith(QStringLiteral("_image.jpg")))
                << embeddedAlt().toStdString();
        } else {
            EXPECT_EQ(embeddedAlt(), row.alt);
        }
        EXPECT_TRUE(embeds(embeddedAlt(), row.mimeType)) << pane.exportSource().toStdString();
    }
}

TEST_F(MkDocumentPaneMediaSourcesTest, OnlyHttpAndHttpsAreFetched)
{
    MkScriptedHttpServer server;
    const QString address = server.url(QStringLiteral("/x.png"));
    QString ftp = address;
    // Only the scheme changes. Host and port still lead to the test server, so an attempted fetch
    // would raise its connection count.
    ftp.replace(QStringLiteral("http:"), QStringLiteral("ftp:"));
    EXPECT_EQ(mkWaitFor(pane.insertImageFromUrl(ftp)), NoteImageInsertResult::failed);
    EXPECT_EQ(mkWaitFor(pane.insertImageFromUrl(QStringLiteral("not a url"))),
              NoteImageInsertResult::failed);
    EXPECT_EQ(server.connections, 0);

    // The upper-case scheme reaches the server (whose plain answer then fails the handshake).
    MkDocumentPaneMediaSourcesTestAccess::setDownloadLimits(pane, std::chrono::milliseconds(500),
                                                            1024);
    QString https = address;
    https.replace(QStringLiteral("http:"), QStringLiteral("HTTPS:"));
    EXPECT_EQ(mkWaitFor(pane.insertImageFromUrl(https)), NoteImageInsertResult::failed);
    // One connection shows that the upper-case scheme was accepted. Nothing is scripted on this
    // server, so it stays silent and the 500 ms limit bounds the wait.
    EXPECT_EQ(server.connections, 1);
}

TEST_F(MkDocumentPaneMediaSourcesTest, ARecordingLandsAtItsAnchorAndItsFileGoes)
{
    mkTypeAtNoteStart(pane, QStringLiteral("start "));
    // Typing turns the text into "start note" and leaves the caret at offset 6, which is what the
    // anchor remembers.
    const std::optional<DocumentPosition> anchor = pane.captureCaretAnchor();
    // The caret moves on while recording.
    MkDocumentEditor &editor = *pane.editor();
    // Moves the caret to offset 0. An insertion that used the caret instead of the anchor would
    // put the audio before "start" and fail the prefix check.
    editor.documentViewModel().moveCaretToPosition(
        DocumentPosition(firstTopBlockNodeIn(*editor.document().root()), TextNodePosition(0)));
    const QString recording = writeFile(QStringLiteral("rec.m4a"), "m4a");
    EXPECT_EQ(mkWaitFor(pane.insertRecordedAudio(recording, anchor)),
              NoteMediaInsertResult::inserted);
    EXPECT_TRUE(pane.exportSource().startsWith(QStringLiteral("start ![")))
        << pane.exportSource().toStdString();
    // A recording gets a generated name that keeps only the extension of its file; "rec" does not
    // appear in the alt text.
    EXPECT_TRUE(embeddedAlt().endsWith(QStringLiteral("_audio.m4a")));
    EXPECT_TRUE(embeds(embeddedAlt(), QStringLiteral("audio/mp4")));
    EXPECT_FALSE(QFileInfo::exists(recording));

    // A failed insertion removes it too; an empty or missing recording fails and stays.
    MkDocumentPaneController untitled{services};
    // A relative media path needs the note's own folder, and this pane has no file, hence the
    // requiresSave result below.
    untitled.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    const QString second = writeFile(QStringLiteral("second.m4a"), "m4a");
    EXPECT_EQ(mkWaitFor(untitled.insertRecordedAudio(second, std::nullopt)),
              NoteMediaInsertResult::requiresSave);
    EXPECT_FALSE(QFileInfo::exists(second));
    const QString empty = writeFile(QStringLiteral("empty.m4a"), "");
    EXPECT_EQ(mkWaitFor(pane.insertRecordedAudio(empty, std::nullopt)),
              NoteMediaInsertResult::failed);
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(mkWaitFor(pane.insertRecordedAudio(folder.filePath(QStringLiteral("none.m4a")),
                                                 std::nullopt)),
              NoteMediaInsertResult::failed);
    // TearDown disposes of the fixture's pane only, so a pane made in a test has to be disposed of
    // here.
    untitled.dispose();
}

TEST_F(MkDocumentPaneMediaSourcesTest, ActionsShowOneMessagePerFailure)
{
    // prepare runs right before action and sets what the fakes answer; expected is the complete
    // list of messages, so an empty list demands silence.
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<void>()> action;
        std::function<void()> prepare;
        QStringList expected;
    };
    MkScriptedHttpServer server;
    server.responses = {{"/ok.png", {"200 OK", "Content-Type: image/png\r\n", "png"}},
                        {"/missing", {"404 Not Found", "", ""}}};
    const QString recording = folder.filePath(QStringLiteral("rec.m4a"));
    // The rows share one fixture and depend on their order. The storage mode set for "audio needs
    // a save" also causes the refusal in "recording needs a save" and ends with "recording
    // inserted"; the recording path set in between serves the later recording rows. The photo row
    // comes last because it removes the picker for good.
    const std::vector<Case> cases = {
        {"image cancelled", [this] { return actions->insertImage(); }, [] {}, {}},
        {"image inserted", [this] { return actions->insertImage(); },
         [this] { dialogs.openAnswers = {writeFile(QStringLiteral("a.png"), "png")}; }, {}},
        {"image failed", [this] { return actions->insertImage(); },
         [this] { dialogs.openAnswers = {writeFile(QStringLiteral("b.png"), "")}; },
         {QStringLiteral("Could not insert image")}},
        {"url cancelled", [this] { return actions->insertImageFromUrl(); },
         [this] { urlAnswer.reset(); }, {}},
        {"url blank", [this] { return actions->insertImageFromUrl(); },
         [this] { urlAnswer = QStringLiteral("   "); }, {}},
        {"url inserted", [this] { return actions->insertImageFromUrl(); },
         [this, &server] { urlAnswer = server.url(QStringLiteral("/ok.png")); }, {}},
        {"url failed", [this] { return actions->insertImageFromUrl(); },
         [this, &server] { urlAnswer = server.url(QStringLiteral("/missing")); },
         {QStringLiteral("Could not insert image from URL")}},
        {"audio failed", [this] { return actions->insertAudio(); },
         [this] { dialogs.openAnswers = {writeFile(QStringLiteral("c.mp3"), "")}; },
         {QStringLiteral("Could not insert audio")}},
        {"audio needs a save", [this] { return actions->insertAudio(); },
         [this] {
             // This mode with the bare folder name "media" asks for a save even though the note
             // was opened from a file.
             pane.setMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral("media"));
             dialogs.openAnswers = {writeFile(QStringLiteral("d.mp3"), "mp3")};
         },
         {QStringLiteral("Save the note before inserting audio")}},
        {"recording discarded", [this] { return actions->recordAudio(); },
         [this] { recordingAnswer.reset(); }, {}},
        {"recording needs a save", [this] { return actions->recordAudio(); },
         [this, recording] {
             recordingAnswer = recording;
             mkWriteTestFile(recording, "m4a");
         },
         {QStringLiteral("Save the note before recording audio")}},
        {"recording inserted", [this] { return actions->recordAudio(); },
         [this, recording] {
             pane.setMediaStorage(MkMediaStorageMode::embedded, QString());
             // Written anew because the previous row's attempt consumes the recording, even when
             // the insertion is refused.
             mkWriteTestFile(recording, "m4a");
         },
         {}},
        {"recording failed", [this] { return actions->recordAudio(); },
         [recording] { mkWriteTestFile(recording, ""); },
         {QStringLiteral("Could not insert recording")}},
        {"photo on this desktop", [this] { return actions->insertPhoto(); },
         [this] { services.imagePicker = nullptr; }, {QStringLiteral("Could not capture photo")}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared per row, so a leftover message can't pass for this row's.
        messages.clear();
        row.prepare();
        mkWaitFor(row.action());
        EXPECT_EQ(messages, row.expected);
    }
    // One for each recording row, including the one that needs a save: there the refusal comes
    // after the recording was made, unlike in the untitled relative note below.
    EXPECT_EQ(recordings, 4);
}

TEST_F(MkDocumentPaneMediaSourcesTest, OnAPlainTextNoteEverySourceFailsBeforeAnyDialog)
{
    mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::text()));
    // The sources get usable answers, so a missing check on the note type would open a dialog or
    // ask a question and show up in the counters below.
    dialogs.openAnswers = {writeFile(QStringLiteral("a.png"), "png")};
    urlAnswer = QStringLiteral("http://127.0.0.1:1/a.png");
    picker.answer = MkPickedImage{writeFile(QStringLiteral("b.jpg"), "jpg"), QString()};
    mkWaitFor(actions->insertImage());
    mkWaitFor(actions->insertImageFromUrl());
    mkWaitFor(actions->insertAudio());
    // recordingAnswer is unset, and a discarded recording gives no message, so the expected
    // message can only come from a check before the recorder starts.
    mkWaitFor(actions->recordAudio());
    mkWaitFor(actions->insertPhoto());
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Could not insert image"),
                                     QStringLiteral("Could not insert image from URL"),
                                     QStringLiteral("Could not insert audio"),
                                     QStringLiteral("Could not insert recording"),
                                     QStringLiteral("Could not capture photo")}));
    EXPECT_TRUE(dialogs.openRequests.isEmpty());
    EXPECT_EQ(urlQuestions, 0);
    EXPECT_EQ(recordings, 0);
    EXPECT_EQ(picker.calls, 0);
}

TEST_F(MkDocumentPaneMediaSourcesTest, AnUntitledRelativeNoteRefusesToRecord)
{
    MkDocumentPaneController untitled{services};
    untitled.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    OpenedNoteActionsDependencies dependencies;
    // Captures the local pane by reference; it is declared before untitledActions and so outlives
    // it.
    dependencies.activePane = [&untitled] { return &untitled; };
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    dependencies.recordAudio =
        [this](MkDocumentPaneController &,
               std::optional<DocumentPosition>) -> QCoro::Task<std::optional<QString>> {
        ++recordings;
        co_return std::nullopt;
    };
    OpenedNoteActions untitledActions(std::move(dependencies));
    mkWaitFor(untitledActions.recordAudio());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Save the note before recording audio")});
    // The refusal has to come before the recorder starts, so that the user doesn't record
    // something that can't be stored.
    EXPECT_EQ(recordings, 0);
    untitled.dispose();
}

TEST_F(MkDocumentPaneMediaSourcesTest, WorkspaceRequestsReachTheirOperationsAtTheirPosition)
{
    MkDocumentEditor &editor = *pane.editor();
    const MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
    // Offset 4 is the position after "note". The caret still stands at the start, so text landing
    // here proves that the request's position wins over the caret.
    const DocumentPosition atEnd(block, TextNodePosition(4));

    clipboard.writeText(QStringLiteral("!"));
    mkWaitFor(actions->handleWorkspaceRequest(
        MkDocumentWorkspaceRequest(MkDocumentWorkspaceRequestKind::pastePlainText, atEnd)));
    EXPECT_EQ(pane.exportSource(), QStringLiteral("note!"));
    clipboard.writeText(QStringLiteral("x"));
    // The same block pointer serves the later requests, because these edits change the block in
    // place. With "x" at offset 0, the image at offset 1 then lands between "x" and "note!".
    mkWaitFor(actions->handleWorkspaceRequest(MkDocumentWorkspaceRequest(
        MkDocumentWorkspaceRequestKind::paste, DocumentPosition(block, TextNodePosition(0)))));
    EXPECT_EQ(pane.exportSource(), QStringLiteral("xnote!"));

    dialogs.openAnswers = {writeFile(QStringLiteral("pic.png"), "png")};
    mkWaitFor(actions->handleWorkspaceRequest(MkDocumentWorkspaceRequest(
        MkDocumentWorkspaceRequestKind::insertImage, DocumentPosition(block, TextNodePosition(1)))));
    EXPECT_TRUE(pane.exportSource().startsWith(QStringLiteral("x![pic.png](mk:")))
        << pane.exportSource().toStdString();
    EXPECT_EQ(dialogs.openRequests.last().title, QStringLiteral("Insert Image"));

    // The dialog's only answer went to the image, so this one is cancelled; its title still shows
    // that the request arrived.
    mkWaitFor(actions->handleWorkspaceRequest(
        MkDocumentWorkspaceRequest(MkDocumentWorkspaceRequestKind::insertAudio, std::nullopt)));
    EXPECT_EQ(dialogs.openRequests.last().title, QStringLiteral("Insert Audio"));
    // urlAnswer is unset, so the question is asked once and then dropped without a download.
    mkWaitFor(actions->handleWorkspaceRequest(
        MkDocumentWorkspaceRequest(MkDocumentWorkspaceRequestKind::insertImageFromUrl, atEnd)));
    EXPECT_EQ(urlQuestions, 1);
    mkWaitFor(actions->handleWorkspaceRequest(
        MkDocumentWorkspaceRequest(MkDocumentWorkspaceRequestKind::recordAudio, atEnd)));
    EXPECT_EQ(recordings, 1);
    // Fatal when empty, because the next line dereferences it.
    ASSERT_TRUE(recordedAt);
    EXPECT_EQ(recordedAt->node(), atEnd.node());
    // The cancelled audio, URL and recording requests must all stay silent.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

} // namespace
