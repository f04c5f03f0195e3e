#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"
#include "support/mk_test_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment x11Environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// One process writes the rich selection to the X11 clipboard and stays alive; another reads it.
// Needs a display: scripts/test starts Xvfb when none is set. CI must exercise the real
// clipboard, so there a missing display fails instead of skipping.
void skipOrFailWithoutDisplay(const char *reason)
{
    if (qEnvironmentVariableIsEmpty("CI")) {
        GTEST_SKIP() << reason;
    }
    FAIL() << reason << " (CI runs this test under xvfb-run from scripts/test)";
}

TEST(MkRichClipboardCrossProcessTest, PayloadWrittenByOneProcessIsReadByAnother)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return skipOrFailWithoutDisplay("no display");
    }
    const QString probe = mkTestBinaryPath(QStringLiteral("tests/mk_rich_clipboard_probe"));
    const QString markdown = QStringLiteral("Größe ![p](mk:image:1#w) [t](mk:todo)");

    QProcess writer;
    writer.setProcessEnvironment(x11Environment());
    writer.start(probe, {QStringLiteral("write"), markdown});
    ASSERT_TRUE(writer.waitForStarted(10'000));
    while (!writer.canReadLine() && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(10'000);
    }
    const QByteArray ready = writer.readLine().trimmed();
    if (ready != "ready") {
        writer.kill();
        writer.waitForFinished();
        const QByteArray errors = writer.readAllStandardError();
        if (errors.contains("could not connect to display")) {
            return skipOrFailWithoutDisplay("display not reachable");
        }
        FAIL() << "writer: " << ready.toStdString() << errors.toStdString();
    }

    // Xvfb now and then refuses a client while many connect at once; a reader it refused has
    // read nothing, so it starts again.
    QByteArray output;
    QByteArray errors;
    QElapsedTimer connecting;
    connecting.start();
    for (;;) {
        QProcess reader;
        reader.setProcessEnvironment(x11Environment());
        reader.start(probe, {QStringLiteral("read")});
        ASSERT_TRUE(reader.waitForFinished(20'000));
        output = reader.readAllStandardOutput();
        errors = reader.readAllStandardError();
        const bool read = reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
        if (read || !errors.contains("could not connect to display")
            || connecting.elapsed() > 10'000) {
            EXPECT_TRUE(read) << errors.toStdString();
            break;
        }
    }
    const QList<QByteArray> lines = output.split('\n');
    ASSERT_GE(lines.size(), 2);

    const auto payload = MkRichClipboardPayload::decode(lines.at(0));
    ASSERT_TRUE(payload) << lines.at(0).toStdString();
    EXPECT_EQ(payload->markdown(), markdown);
    EXPECT_EQ(payload->assets(), (MkRichClipboardPayload::Assets {
                                     {"image:1", "data:image/png;base64,iVBORw0K"}}));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(lines.at(1))), markdown);

    writer.closeWriteChannel();
    EXPECT_TRUE(writer.waitForFinished(10'000));
}

} // namespace
