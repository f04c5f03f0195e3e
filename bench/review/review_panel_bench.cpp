// One build of the idle recall panel's data: the card files split into the included and the
// excluded section, both trees with their totals, the section counts, the fold-all states of
// the two headers and the first build's folding, against a plain pass that normalises and
// splits each card file's path once. Prints milliseconds (cold run and median of five warm
// runs) and the ratio of the medians; the goal is at most 4.
//
//   review_panel_bench [--files N] [--exclusions M]    (defaults 5,000 and 200)
#include "bench/support/mk_timed_runs.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "workspace/panels/review/mk_recall_tree.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    const int count = mkIntArgument(argc, argv, "--files", 5'000);
    const int exclusionCount = mkIntArgument(argc, argv, "--exclusions", 200);
    if (count <= 0 || exclusionCount < 0) {
        std::fprintf(stderr, "--files must be positive and --exclusions not negative\n");
        return 1;
    }
    // Three levels like a real workspace: 50 areas, 10 topics each, notes below.
    QList<SrsCardFileStat> cardFiles;
    cardFiles.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString path = QStringLiteral("area %1/topic %2/note %3.md")
                                 .arg(index % 50, 2, 10, QLatin1Char('0'))
                                 .arg((index / 50) % 10)
                                 .arg(index, 5, 10, QLatin1Char('0'));
        cardFiles.append({path, 1 + index % 7, index % 3});
    }
    std::sort(cardFiles.begin(), cardFiles.end(),
              [](const SrsCardFileStat &a, const SrsCardFileStat &b) { return a.filePath < b.filePath; });
    // Half folders (whole topics), half single notes, a tenth of them naming nothing.
    QSet<QString> excludedFolders;
    QSet<QString> excludedFiles;
    for (int index = 0; index < exclusionCount; ++index) {
        if (index % 10 == 9) {
            excludedFiles.insert(QStringLiteral("gone/%1.md").arg(index));
        } else if (index % 2 == 0) {
            excludedFolders.insert(QStringLiteral("area %1/topic %2")
                                       .arg(index % 50, 2, 10, QLatin1Char('0'))
                                       .arg((index / 50) % 10));
        } else {
            excludedFiles.insert(cardFiles.at((index * 37) % count).filePath);
        }
    }

    qsizetype segments = 0;
    const MkTimedRuns plain = mkTimeRuns([&] {
        segments = 0;
        for (const SrsCardFileStat &file : cardFiles) {
            segments += normalizeReviewExclusionPath(file.filePath).split(u'/').size();
        }
    });

    qsizetype folderKeys = 0;
    RecallCounts included;
    const MkTimedRuns build = mkTimeRuns([&] {
        const RecallTreeModel model =
            RecallTreeModel::build(cardFiles, excludedFiles, excludedFolders);
        MkRecallFoldMap folds;
        folds.reconcile(!cardFiles.isEmpty(), *model.included, *model.excluded);
        // What the two section headers ask.
        folderKeys = model.includedFolderKeys.size() + model.excludedFolderKeys.size();
        if (folds.foldAllState(model.includedFolderKeys) != ReviewFoldState::collapsed
            || folds.foldAllState(model.excludedFolderKeys) != ReviewFoldState::collapsed) {
            folderKeys = -1;
        }
        included = model.includedCounts;
    });
    if (segments != qsizetype(count) * 3 || folderKeys <= 0 || included.total <= 0) {
        std::fprintf(stderr, "unexpected result: %lld segments, %lld folder keys\n",
                     static_cast<long long>(segments), static_cast<long long>(folderKeys));
        return 1;
    }

    std::printf("%d card files, %d exclusions (%lld folders, %lld notes); %lld folder rows\n",
                count, exclusionCount, static_cast<long long>(excludedFolders.size()),
                static_cast<long long>(excludedFiles.size()), static_cast<long long>(folderKeys));
    mkPrintTimedRuns("normalise and split", plain, plain);
    mkPrintTimedRuns("idle panel build", build, plain);
    std::printf("goal: idle panel build ratio <= 4\n");
    return 0;
}
