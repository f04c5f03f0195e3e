// memory_bench [--notes N] [--settle-ms MS]: the program's own memory as a user sees it. The real
// main window starts on a generated vault of N notes (173 unless told) with its own storage roots,
// as the program starts: first on the start page, then with three of the vault's notes open in
// tabs, then with a note holding a Mermaid diagram as well. After each step, once the window has
// settled, it prints this process's resident size (/proc/self/statm), its proportional and private
// sizes (/proc/self/smaps_rollup), the heap in use, the mappings grouped by owner (heap and
// anonymous memory, fonts, Qt's and other libraries, files) and what the program's own caches hold
// (SQLite's page caches, the pixmap cache's limit). The web engine's helper processes are not
// counted. Goal: resident size <= 150 MB with the three notes open. A plain program; run it
// under Xvfb (xvfb-run -a) to draw through the window system, else it draws offscreen.
#include "foundation/mk_async.h"
#include "l10n/mk_system_locales.h"
#include "l10n/mk_toolkit_translations.h"
#include "platform/memory/mk_memory_probe.h"
#include "platform/web_engine_sandbox/mk_web_engine_sandbox.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_application.h"
#include "ui/app/mk_system_app_environment.h"
#include "web_engine/mk_qt_web_engine_mermaid_host.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/mk_workspace_page.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// The goal appears only in the printed reports. A run above it still ends with status 0.
constexpr double kGoalMegabytes = 150;

double memoryBenchMegabytes(qint64 bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Creates the missing parent folders, then replaces the file's contents. A file that cannot be
// opened or is written short ends the whole program with status 2, so callers need no check of
// their own.
void memoryBenchWrite(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

// A note of headings, paragraphs, a list, a code block, a table and a card, some kilobytes long.
QByteArray memoryBenchNote(int index)
{
    // The text depends on the index alone, so every run builds the same vault.
    QByteArray note = "# Note " + QByteArray::number(index) + "\n\n";
    const QByteArray sentence = "The harvest was counted twice, and the second count agreed with the first one. ";
    for (int section = 0; section < 4; ++section) {
        note += "## Part " + QByteArray::number(section + 1) + "\n\n";
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            // The repeat count runs from 3 to 6 sentences. Note 7 gets paragraphs of 6, 3 and 4
            // sentences in each part, since 7, 8 and 9 leave 3, 0 and 1 when divided by 4.
            note += sentence.repeated(3 + (index + paragraph) % 4) + "\n\n";
        }
        note += "- apples\n- pears\n- [Check the cellar](mk:todo)\n\n";
    }
    note += "```cpp\nint total = apples + pears;\n```\n\n| Fruit | Count |\n| --- | --- |\n| apples | 3 |\n\n";
    note += "[What was counted twice?](mk:card)\n\nThe harvest.\n";
    return note;
}

// Sums over the mappings of one owner, in bytes. Resident pages include those shared with other
// processes; the private ones are the part of them that no other process maps.
struct MemoryBenchMapping
{
    qint64 rss = 0;
    qint64 privateBytes = 0;
};

// smaps' owner of a mapping: what its path says it is.
QString memoryBenchOwner(const QString &path)
{
    if (path.isEmpty()) {
        return QStringLiteral("anonymous (heaps of threads, images, caches)");
    }
    // The order of the tests matters from here on, as the first match wins. The main heap must
    // come before the general bracket test, which passes names such as [stack] through unchanged.
    if (path == QLatin1String("[heap]")) {
        return QStringLiteral("[heap] (main heap)");
    }
    if (path.startsWith(u'[')) {
        return path;
    }
    const QString name = QFileInfo(path).fileName();
    if (path.contains(QLatin1String("/fonts/")) || name.endsWith(QLatin1String(".ttf"))
        || name.endsWith(QLatin1String(".otf")) || name.endsWith(QLatin1String(".ttc"))) {
        return QStringLiteral("font files");
    }
    // A name like libQt6WebEngineCore.so.6 would also match the two tests below, so the narrowest
    // prefix is tried first and the plain .so test last.
    if (name.startsWith(QLatin1String("libQt6WebEngine"))) {
        return QStringLiteral("libQt6WebEngineCore and its kin");
    }
    if (name.startsWith(QLatin1String("libQt6"))) {
        return QStringLiteral("other Qt libraries");
    }
    if (name.contains(QLatin1String(".so"))) {
        return QStringLiteral("other libraries");
    }
    if (path.contains(QLatin1String("memfd:")) || path.startsWith(QLatin1String("/dev/"))) {
        return QStringLiteral("shared memory");
    }
    // Only the file name is kept, so files of the same name in different folders share one row.
    return QStringLiteral("other files: ") + name;
}

// Returns bytes, despite the name. For "Rss:    1234 kB" the part after the colon is trimmed to
// "1234 kB", its first word gives 1234, and the result is 1,263,616. Text that is no number gives
// 0.
qint64 memoryBenchKilobytes(const QString &line)
{
    return line.section(u':', 1).trimmed().section(u' ', 0, 0).toLongLong() * 1024;
}

void memoryBenchReport(const char *step)
{
    const long page = sysconf(_SC_PAGESIZE);
    QFile statm(QStringLiteral("/proc/self/statm"));
    // Stays -1 when statm cannot be read. The figure is taken before the maps below are filled, so
    // the rows from smaps, read later, need not add up to it exactly.
    qint64 resident = -1;
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
        if (fields.size() > 1) {
            // The second field of statm counts resident pages, not bytes: 25,600 pages of 4,096
            // bytes are 100 MB.
            resident = fields.at(1).toLongLong() * page;
        }
    }
    std::map<QString, qint64> rollup;
    QFile rollupFile(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollupFile.open(QIODevice::ReadOnly)) {
        QTextStream lines(&rollupFile);
        for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine()) {
            // The first line of the rollup is an address range whose device number also holds a
            // colon. Asking for the kB ending keeps it out.
            if (line.contains(u':') && line.endsWith(QLatin1String("kB"))) {
                rollup[line.section(u':', 0, 0)] = memoryBenchKilobytes(line);
            }
        }
    }
    std::map<QString, MemoryBenchMapping> owners;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (smaps.open(QIODevice::ReadOnly)) {
        QTextStream lines(&smaps);
        QString owner;
        for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine()) {
            const QString first = line.section(u' ', 0, 0);
            // A mapping starts with a header line such as "7f10-7f20 r-xp ...", while its figures
            // follow on lines whose first word ends in a colon. The owner found in the header
            // holds for all figures up to the next header.
            if (first.contains(u'-') && !first.endsWith(u':')) {
                // The path is the sixth field. Taking everything from there on keeps paths with
                // spaces whole, and trimming removes the padding before them. An anonymous mapping
                // leaves an empty string.
                owner = memoryBenchOwner(line.section(u' ', 5).trimmed());
            } else if (line.startsWith(QLatin1String("Rss:"))) {
                // A library usually has several mappings, for code and for data, so the figures
                // are added up instead of assigned.
                owners[owner].rss += memoryBenchKilobytes(line);
            } else if (line.startsWith(QLatin1String("Private_Clean:")) || line.startsWith(QLatin1String("Private_Dirty:"))) {
                owners[owner].privateBytes += memoryBenchKilobytes(line);
            }
        }
    }
    // A missing key reads as 0, so without a readable rollup the proportional and private sizes
    // print as 0.0.
    const qint64 privateBytes = rollup[QStringLiteral("Private_Clean")] + rollup[QStringLiteral("Private_Dirty")];
    std::printf("%s: resident %.1f MB (goal <= %.0f MB with three notes open), Pss %.1f MB, private %.1f MB, "
                "heap in use %.1f MB\n",
                step, memoryBenchMegabytes(resident), kGoalMegabytes,
                memoryBenchMegabytes(rollup[QStringLiteral("Pss")]), memoryBenchMegabytes(privateBytes),
                memoryBenchMegabytes(MkMemoryProbe::heapInUseBytes()));
    // The map is ordered by owner name, so its entries are copied into a vector that can be sorted
    // by resident size.
    std::vector<std::pair<QString, MemoryBenchMapping>> sorted(owners.begin(), owners.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &left, const auto &right) { return left.second.rss > right.second.rss; });
    // Only the eight largest owners are printed, so the rows may add up to less than the whole.
    for (std::size_t index = 0; index < std::min<std::size_t>(sorted.size(), 8); ++index) {
        std::printf("  %-52s resident %7.1f MB, private %7.1f MB\n", qPrintable(sorted[index].first),
                    memoryBenchMegabytes(sorted[index].second.rss),
                    memoryBenchMegabytes(sorted[index].second.privateBytes));
    }
    sqlite3_int64 pageCache = 0;
    sqlite3_int64 pageCachePeak = 0;
    // This counter holds the page cache memory that SQLite took from its general allocator, so it
    // is also part of sqlite3_memory_used. The final 0 leaves the recorded peak as it is.
    sqlite3_status64(SQLITE_STATUS_PAGECACHE_OVERFLOW, &pageCache, &pageCachePeak, 0);
    // The pixmap cache's limit is given in kilobytes, so one division by 1024 is enough. It is
    // what the cache may hold, not what it holds now.
    std::printf("  SQLite: %.1f MB in use (page caches %.1f MB); pixmap cache limit %.1f MB\n",
                memoryBenchMegabytes(sqlite3_memory_used()), memoryBenchMegabytes(pageCache),
                QPixmapCache::cacheLimit() / 1024.0);
    // With the output sent to a pipe or a file, the report would otherwise wait in the buffer
    // while the next step runs.
    std::fflush(stdout);
}

// Runs the event loop until `done` holds, then for the settle time more.
void memoryBenchSettle(const std::function<bool()> &done, int settleMs)
{
    QElapsedTimer waited;
    waited.start();
    // Each pass handles events for about 20 ms at most before the condition and the clock are
    // looked at again.
    while (!done() && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asks the condition again instead of the clock, since it may have come true in the last pass.
    // Callers can rely on it holding when the function returns, because a failure ends the program
    // with status 1.
    if (!done()) {
        std::fprintf(stderr, "the window did not get there within a minute\n");
        std::exit(1);
    }
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < settleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int noteCount = 173;
    int settleMs = 3000;
    for (int index = 1; index + 1 < argc; index += 2) {
        const QByteArray option(argv[index]);
        if (option == "--notes") {
            // Text that is no number reads as 0 and is raised to 4.
            noteCount = std::max(4, std::atoi(argv[index + 1]));
        } else if (option == "--settle-ms") {
            settleMs = std::max(0, std::atoi(argv[index + 1]));
        } else {
            std::fprintf(stderr, "usage: memory_bench [--notes N] [--settle-ms MS]\n");
            return 2;
        }
    }
    // Must come before the application is constructed, which is when Qt picks its platform. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Storage roots of its own, as scripts/demo-workspace makes them: the vault is the last
    // active local workspace and the onboarding was seen.
    QTemporaryDir temporary;
    // The folder is declared before the application and the window, so it is removed only after
    // both are destroyed.
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QString notes = temporary.filePath(QStringLiteral("vault"));
    QStringList opened;
    for (int index = 0; index < noteCount; ++index) {
        const QString path = QStringLiteral("%1/folder %2/note %3.md").arg(notes).arg(index % 12).arg(index);
        memoryBenchWrite(path, memoryBenchNote(index));
        // With 173 notes this picks notes 7, 57 and 107, which lie in folders 7, 9 and 11; note
        // 157 matches too but finds the list full. Three picks need a vault of at least 108 notes.
        if (index % 50 == 7 && opened.size() < 3) {
            opened.append(path);
        }
    }
    const QString mermaid = notes + QStringLiteral("/diagram.md");
    memoryBenchWrite(mermaid, "# Diagram\n\n```mermaid\ngraph TD\n  A[Harvest] --> B{Counted?}\n  B -->|yes| C[Store]\n"
                              "  B -->|no| A\n```\n\nThe flow of a day.\n");
    const QString roaming = temporary.filePath(QStringLiteral("roaming"));
    // The last active id must equal the id of the listed workspace, or it would point to none.
    const QByteArray config = "{\n  \"schemaVersion\": 3,\n  \"localWorkspaces\": [{\"id\": \"bench\", \"name\": \"Vault\", "
                              "\"rootDirectory\": \"" + notes.toUtf8() + "\"}],\n  \"lastActiveLocalWorkspaceId\": \"bench\",\n"
                              "  \"startupWorkspaceKind\": \"local\",\n  \"themeMode\": \"light\"\n}\n";
    memoryBenchWrite(roaming + QStringLiteral("/tervolk/Mnemark/config.json"), config);
    memoryBenchWrite(roaming + QStringLiteral("/tervolk/Mnemark/startup.json"),
                     "{\"onboardingVersion\": 1, \"themeMode\": \"light\"}\n");
    // Points the storage variables into the temporary folder before the application object exists.
    qputenv("APPDATA", roaming.toUtf8());
    qputenv("LOCALAPPDATA", temporary.filePath(QStringLiteral("local")).toUtf8());
    qputenv("XDG_DATA_HOME", temporary.filePath(QStringLiteral("data")).toUtf8());
    QDir().mkpath(temporary.filePath(QStringLiteral("data")));

    // As the program's main starts it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Like the attribute above, which Qt heeds only when it is set before the application is
    // constructed, this runs ahead of it.
    mkApplyWebEngineSandbox();
    MkApplication application(argc, argv);
    MkQtSystemLocales systemLocales;
    MkToolkitTranslations toolkitTranslations;
    MkAppWindow window;
    MkAppEnvironment environment =
        mkSystemAppEnvironment(systemLocales, toolkitTranslations, MkQtWebEngineMermaidHost::factory());
    // Requests for broad access are answered with no at once, so the start does not wait for
    // anybody.
    environment.canRequestBroadAccess = [] { return false; };
    environment.requestBroadAccess = []() -> QCoro::Task<bool> { co_return false; };
    environment.quitApp = [] { QCoreApplication::quit(); };
    environment.quitRestoredApp = [] { QCoreApplication::quit(); };

    std::printf("vault of %d notes, settling %d ms after each step, platform %s\n", noteCount, settleMs,
                qPrintable(QGuiApplication::platformName()));
    mkWaitFor(mkRunApp(&window, {QStringLiteral("mnemark")}, environment));
    MkWorkspacePage *page = nullptr;
    // The condition also stores the page it finds. As the settling ends the program when none
    // appears, the pointer is not null below.
    memoryBenchSettle([&] { return (page = window.findChild<MkWorkspacePage *>()) != nullptr; }, settleMs);
    memoryBenchReport("start page");

    for (const QString &path : std::as_const(opened)) {
        // The notes are opened one after another, each wait ending before the next begins.
        mkWaitFor(page->session().openFileInNewTab(path));
    }
    // The condition holds from the start, so only the settle time passes here.
    memoryBenchSettle([] { return true; }, settleMs);
    memoryBenchReport("three notes open");

    // The three notes stay open, so the difference from the report before is what the diagram adds
    // to this process.
    mkWaitFor(page->session().openFileInNewTab(mermaid));
    memoryBenchSettle([] { return true; }, settleMs);
    memoryBenchReport("and a Mermaid note");

    window.close();
    // Handles the events that closing the window left pending, before the objects are destroyed in
    // reverse order.
    QCoreApplication::processEvents();
    return 0;
}
