// Building the file-name search tree: FileSearchResultTree::buildRows over N file results (the
// folder tree, its compaction, the flattening and every label's highlighting for the query)
// against a plain std::sort of the same paths. The results come in a shuffled order, as scores
// leave them. Prints milliseconds (cold run and median of five warm runs) and the ratio of the
// medians; the goal is at most 4.
//
//   file_search_tree_bench [--results N]    (default 20,000 in 2,000 folders)
#include "bench/support/mk_timed_runs.h"
#include "workspace/panels/file_search/mk_file_search_result_tree.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    const int count = mkIntArgument(argc, argv, "--results", 20'000);
    if (count <= 0) {
        std::fprintf(stderr, "--results must be positive\n");
        return 1;
    }
    const int folders = std::max(1, count / 10);
    QList<FileSystemSearchResult> results;
    QStringList paths;
    results.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString name = QStringLiteral("Note %1.md").arg(index, 6, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("projects/area %1/%2")
                                 .arg(index % folders, 5, 10, QLatin1Char('0'))
                                 .arg(name);
        results.append(FileSystemSearchResult::forFile({path, name}, 1));
        paths.append(path);
    }
    std::mt19937 random(7);
    std::vector<int> order(count);
    for (int index = 0; index < count; ++index) {
        order[index] = index;
    }
    std::shuffle(order.begin(), order.end(), random);
    QList<FileSystemSearchResult> shuffled;
    QStringList shuffledPaths;
    for (const int index : order) {
        shuffled.append(results[index]);
        shuffledPaths.append(paths[index]);
    }
    const QList<FileSystemSearchTerm> terms = parseFileSystemSearchQuery(QStringLiteral("note")).terms;

    QStringList sorting = shuffledPaths;
    sorting.detach();
    // Each run sorts a fresh, unshared copy of the shuffled paths.
    const MkTimedRuns sort = mkTimeRuns([&] { std::sort(sorting.begin(), sorting.end()); },
                                        [&] {
                                            sorting = shuffledPaths;
                                            sorting.detach();
                                        });
    qsizetype rows = 0;
    const MkTimedRuns build = mkTimeRuns([&] {
        rows = FileSearchResultTree::buildRows(shuffled, [](const QString &) { return true; },
                                               terms)
                   .size();
    });
    if (rows != count + folders + 1) {
        std::fprintf(stderr, "built %lld rows, expected %d\n", static_cast<long long>(rows),
                     count + folders + 1);
        return 1;
    }

    std::printf("%d file results in %d folders\n", count, folders);
    mkPrintTimedRuns("std::sort of the paths", sort, sort);
    mkPrintTimedRuns("buildRows", build, sort);
    std::printf("goal: buildRows ratio <= 4\n");
    return 0;
}
