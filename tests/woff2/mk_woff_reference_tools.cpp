/*
 * Runs external font tools as child processes and hands their results back as bytes, so that tests
 * can compare a decoder with them. convertWithReferenceTools copies a font into the work folder,
 * compresses the copy and, for WOFF2, decompresses it again to get the reference; otsAccepts
 * writes a font to disk and reports the sanitizer's verdict. Both go through run, which joins the
 * tool's output and errors into one text for the failure message. missingReferenceTool is meant to
 * be asked first, since the others expect the tools on the PATH.
 */
#include "woff2/mk_woff_reference_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

const char *const kTools[] = {"woff2_compress", "woff2_decompress", "sfnt2woff", "ots-sanitize"};

bool run(const QString &program, const QStringList &arguments, QString &output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is also false when the program could not be started, so that case gets the same message
    // as a timeout after 60 seconds.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // kill does not wait, so this second wait lets the process end before the QProcess is
        // destroyed.
        process.waitForFinished();
        output = program + QStringLiteral(" did not finish");
        return false;
    }
    output = QString::fromUtf8(process.readAll());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// QFile::copy refuses to overwrite, so an old target is removed first. Source and target must
// therefore be different files.
bool copyTo(const QString &source, const QString &target)
{
    QFile::remove(target);
    return QFile::copy(source, target);
}

} // namespace

QString missingReferenceTool()
{
    for (const char *tool : kTools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return QString::fromLatin1(tool);
        }
    }
    return {};
}

std::optional<MkConvertedFont> convertWithReferenceTools(const QString &fontPath,
                                                         MkReferenceFormat format,
                                                         const QString &workFolder,
                                                         QString &error)
{
    const std::optional<QByteArray> original = readAll(fontPath);
    if (!original) {
        error = QStringLiteral("cannot read ") + fontPath;
        return std::nullopt;
    }
    // Each tool names its output after its input, so each format works in a folder of its own.
    const bool woff2 = format == MkReferenceFormat::woff2;
    const QString folder =
        QDir(workFolder).filePath(woff2 ? QStringLiteral("woff2") : QStringLiteral("woff1"));
    QDir().mkpath(folder);
    // The copy is named .ttf whatever the font's own suffix: Cantarell-Regular.otf becomes
    // woff2/Cantarell-Regular.ttf, and its output is expected at woff2/Cantarell-Regular.woff2.
    const QString base = QDir(folder).filePath(QFileInfo(fontPath).completeBaseName());
    const QString input = base + QStringLiteral(".ttf");
    const QString output = base + (woff2 ? QStringLiteral(".woff2") : QStringLiteral(".woff"));
    QString log;
    const QString tool = woff2 ? QStringLiteral("woff2_compress") : QStringLiteral("sfnt2woff");
    // When the copy fails the tool is not run, and the log in the message stays empty.
    if (!copyTo(fontPath, input) || !run(tool, {input}, log)) {
        error = QStringLiteral("converting ") + fontPath + QStringLiteral(" failed: ") + log;
        return std::nullopt;
    }
    MkConvertedFont font;
    font.reference = *original;
    if (woff2) {
        // woff2_decompress writes the .ttf beside its input, where the copy was.
        QFile::remove(input);
        if (!run(QStringLiteral("woff2_decompress"), {output}, log)) {
            error = log;
            return std::nullopt;
        }
        // With the copy removed beforehand, a file found here was written by the decompressor and
        // is not the input read back.
        const std::optional<QByteArray> reference = readAll(input);
        if (!reference) {
            error = QStringLiteral("woff2_decompress wrote nothing");
            return std::nullopt;
        }
        font.reference = *reference;
    }
    const std::optional<QByteArray> compressed = readAll(output);
    if (!compressed) {
        error = QStringLiteral("the converted file is missing");
        return std::nullopt;
    }
    font.compressed = *compressed;
    return font;
}

bool otsAccepts(const QByteArray &font, const QString &workFolder, QString &message)
{
    const QString path = QDir(workFolder).filePath(QStringLiteral("sanitize-input.ttf"));
    const QString sanitized = QDir(workFolder).filePath(QStringLiteral("sanitize-output.ttf"));
    QFile file(path);
    // The path is the same for each call in a folder, so Truncate keeps the tail of a longer,
    // earlier font out of this one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(font) != font.size()) {
        message = QStringLiteral("cannot write ") + path;
        return false;
    }
    // Closing flushes the buffered bytes; otherwise the tool could read an incomplete file.
    file.close();
    return run(QStringLiteral("ots-sanitize"), {path, sanitized}, message);
}
