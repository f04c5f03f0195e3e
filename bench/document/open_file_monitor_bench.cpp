// The cost of a checked save: writeIfUnchanged of the open-file monitor (a verification read, the
// temporary sibling written and flushed, the read under the lease that compares it with the
// accepted text, the atomic replacement) against a plain QSaveFile write plus a QFile read of the
// same bytes, measured in the same run. Prints milliseconds (cold run and median of five warm
// runs) for notes of 1 MB and 10 MB and the ratio of the medians; the goal is at most 2.
#include "bench/support/mk_timed_runs.h"
#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

QString noteOfSize(qsizetype bytes, QChar variant)
{
    const QString line = QStringLiteral("A line of a note with some words, ") + variant
                         + QStringLiteral(" and a few more to fill it up.\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) {
        text += line;
    }
    text.truncate(bytes);
    return text;
}

bool plainSaveAndRead(const QString &path, const QByteArray &bytes)
{
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size() || !save.commit()) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().size() == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // Folder events and the debounced verification are not part of a save; keep them out.
    MkFakeDirectoryWatchPlatform platform;
    SharedDirectoryWatchRegistry registry(platform);
    MkManualClock clock;
    MkManualTimerFactory timers(clock);

    std::printf("%-8s %22s %22s %8s\n", "size", "writeIfUnchanged ms", "QSaveFile+read ms",
                "ratio");
    for (const qsizetype megabytes : {1, 10}) {
        const qsizetype size = megabytes * 1024 * 1024;
        const QString texts[2] = {noteOfSize(size, u'x'), noteOfSize(size, u'y')};
        const QString path = folder.filePath(QStringLiteral("note-%1.md").arg(megabytes));
        const QString plainPath = folder.filePath(QStringLiteral("plain-%1.md").arg(megabytes));
        QFile seed(path);
        if (!seed.open(QIODevice::WriteOnly) || seed.write(texts[1].toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        seed.close();

        MkOpenFileMonitor monitor(timers);
        mkWaitFor(monitor.openBacking(
            std::make_shared<MkLocalDocumentBacking>(path, MkSafeFileOperations::instance(), registry),
            MkDocumentBackingSnapshot::ofText(texts[1])));
        int next = 0;
        bool allSaved = true;
        const MkTimedRuns checked = mkTimeRuns([&] {
            allSaved = mkWaitFor(monitor.writeIfUnchanged(texts[next])) && allSaved;
            next = 1 - next;
        });

        const QByteArray bytes[2] = {texts[0].toUtf8(), texts[1].toUtf8()};
        int plainNext = 0;
        bool allPlain = true;
        const MkTimedRuns plain = mkTimeRuns([&] {
            allPlain = plainSaveAndRead(plainPath, bytes[plainNext]) && allPlain;
            plainNext = 1 - plainNext;
        });
        mkWaitFor(monitor.close());
        if (!allSaved || !allPlain) {
            std::fprintf(stderr, "a save failed\n");
            return 1;
        }
        std::printf("%3lld MB   %9.2f cold %7.2f %9.2f cold %7.2f %8.2f\n",
                    static_cast<long long>(megabytes), checked.coldMilliseconds,
                    checked.medianMilliseconds, plain.coldMilliseconds, plain.medianMilliseconds,
                    checked.medianMilliseconds / plain.medianMilliseconds);
    }
    return 0;
}
