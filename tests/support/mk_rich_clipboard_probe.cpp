// A second and third process for the cross-process clipboard test.
//   mk_rich_clipboard_probe write <markdown>   puts the rich selection on the system clipboard,
//                                              prints "ready" and serves it until stdin closes
//   mk_rich_clipboard_probe read               prints the payload read from the clipboard as
//                                              encoded JSON (or "none") and the plain text
#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "foundation/mk_async.h"
#include "platform/clipboard/mk_qt_clipboard.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

int write(const QString &markdown)
{
    MkQtClipboard clipboard;
    MkAssetStore store;
    store.addDataUri(QStringLiteral("image:1"), QStringLiteral("data:image/png;base64,iVBORw0K"));
    if (!mkWaitFor(writeMkRichClipboardSelection(clipboard, store, markdown))) {
        std::fputs("write failed\n", stderr);
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // X11 hands the data to other programs on request, so stay alive and serve it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(60'000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

int read()
{
    MkQtClipboard clipboard;
    const auto payload = mkWaitFor(readMkRichClipboardPayload(clipboard));
    const QByteArray encoded = payload ? payload->encode() : QByteArray("none");
    std::fputs(encoded.constData(), stdout);
    std::fputs("\n", stdout);
    std::fputs(clipboard.readText().value_or(QStringLiteral("(no text)")).toUtf8().toBase64(),
               stdout);
    std::fputs("\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("write")) {
        return write(arguments.at(2));
    }
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("read")) {
        return read();
    }
    std::fputs("usage: mk_rich_clipboard_probe write <markdown> | read\n", stderr);
    return 2;
}
