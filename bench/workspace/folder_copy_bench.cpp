// Pasting a copied folder tree with the folder clipboard (WorkspaceFileActions::copyPath and
// pasteIntoDirectory: the destination reserved under leases, then every file streamed over)
// against `cp -r` of the same tree in the same run. Prints milliseconds (cold run and median of
// five warm runs) and the ratio of the medians; the goal is at most 1.5.
//
//   folder_copy_bench [--files N]    (default 5,000 files of 64 KB in 50 folders)
#include "bench/support/mk_timed_runs.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 50;
constexpr qsizetype kFileBytes = 64 * 1024;

bool writeTree(const QString &root, int files)
{
    QByteArray bytes(kFileBytes, Qt::Uninitialized);
    for (qsizetype index = 0; index < bytes.size(); ++index) {
        bytes[index] = char('a' + index % 26);
    }
    for (int index = 0; index < files; ++index) {
        const QString folder =
            QStringLiteral("%1/folder %2").arg(root).arg(index % kFolders, 2, 10, QLatin1Char('0'));
        if (index < kFolders && !QDir().mkpath(folder)) {
            return false;
        }
        QFile file(QStringLiteral("%1/note %2.md").arg(folder).arg(index, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return false;
        }
    }
    return true;
}

// The files and bytes below a folder, to check that each copy is whole.
std::pair<int, qint64> measure(const QString &root)
{
    int files = 0;
    qint64 bytes = 0;
    QDirIterator iterator(root, QDir::Files, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        iterator.next();
        ++files;
        bytes += iterator.fileInfo().size();
    }
    return {files, bytes};
}


} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int files = mkIntArgument(argc, argv, "--files", 5'000);
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("tree"));
    const QString destination = folder.filePath(QStringLiteral("pasted"));
    if (!folder.isValid() || files <= 0 || !writeTree(source, files)
        || !QDir().mkpath(destination)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    const std::pair<int, qint64> expected = measure(source);
    const QString copy = destination + QStringLiteral("/tree");

    MkWorkspaceViewModel viewModel;
    MkAppConfigStore configStore(MkAppConfigLocations::fixed(folder.filePath(QStringLiteral("exe")),
                                                             folder.filePath(QStringLiteral("cfg"))));
    QStringList messages;
    WorkspaceFileActionsDependencies dependencies;
    dependencies.viewModel = &viewModel;
    dependencies.configStore = &configStore;
    dependencies.showMessage = [&messages](const QString &message) { messages.append(message); };
    WorkspaceFileActions actions(std::move(dependencies));
    actions.copyPath(source);

    bool whole = true;
    // Each copy is checked and removed untimed, so every run copies into an empty folder.
    const auto checkAndRemove = [&] {
        whole = whole && measure(copy) == expected;
        whole = QDir(copy).removeRecursively() && whole;
    };
    const MkTimedRuns cp = mkTimeRuns(
        [&] {
            whole = QProcess::execute(QStringLiteral("cp"),
                                      {QStringLiteral("-r"), source, copy}) == 0
                    && whole;
        },
        checkAndRemove);
    const MkTimedRuns paste =
        mkTimeRuns([&] { mkWaitFor(actions.pasteIntoDirectory(destination)); }, checkAndRemove);
    if (!whole || !messages.isEmpty()) {
        std::fprintf(stderr, "a copy was not whole: %s\n", qPrintable(messages.join(u',')));
        return 1;
    }

    std::printf("tree of %d files of %lld KB in %d folders\n", files,
                static_cast<long long>(kFileBytes / 1024), kFolders);
    mkPrintTimedRuns("cp -r", cp, cp);
    mkPrintTimedRuns("pasteIntoDirectory", paste, cp);
    std::printf("goal: pasteIntoDirectory ratio <= 1.5\n");
    return 0;
}
