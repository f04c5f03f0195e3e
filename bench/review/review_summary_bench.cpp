// The review statistics of a large workspace: loadSrsReviewSummary over 200,000 review events
// and 20,000 cards spread over five years, against the plain reads of both tables (the same
// three statements the summary runs, every row stepped and its columns read, nothing computed)
// measured in the same run. Prints milliseconds (cold run and median of five warm runs) for
// each range and the ratio of the medians; the goal for "all" is at most 3, since the summary
// runs on the interface thread at every build of the summary page. The page's own build of the
// "all" range (the same query, the tiles, sections and chart) and a paint of its chart follow,
// against the query alone; the goal there is at most 1.2.
#include "bench/support/mk_timed_runs.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_index.h"
#include "search/index/mk_search_index_schema.h"

#include "srs/review_summary/mk_daily_review_trend_chart.h"
#include "srs/review_summary/mk_review_summary_controller.h"
#include "srs/review_summary/mk_review_summary_page.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 2'000;
constexpr int kCardsPerFile = 10;
constexpr int kEventsPerCard = 10;
constexpr qint64 kDaySeconds = 86'400;
constexpr qint64 kSpanDays = 5 * 365;

QString filePath(int file)
{
    return QStringLiteral("notes/%1/note-%2.md").arg(file % 40).arg(file);
}

// Cards reviewed every few days to months over five years, a fifth of them overdue by up to a
// year, a tenth of the older model "1.3"; offsets mostly on time, some early, some late.
void fillIndex(const QString &path, const MkDateTime &now, QSet<QString> &files)
{
    MkSqliteDatabase database(path);
    ensureSearchIndexSchema(database);
    QRandomGenerator random(73);
    database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    MkSqliteStatement entry = database.prepare(QStringLiteral(
        "INSERT INTO search_entries(id, type, path, parent_path, entry_name, extension) "
        "VALUES (?, 'file', ?, '', ?, '.md');"));
    MkSqliteStatement card = database.prepare(QStringLiteral(
        "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back, due_date, "
        "reviewed_at, offset, model, state) VALUES (?, ?, ?, ?, 'Q', 'A', ?, ?, ?, ?, ?);"));
    MkSqliteStatement event = database.prepare(QStringLiteral(
        "INSERT INTO srs_review_events(id, path, at, due, offset, model, state) "
        "VALUES (?, ?, ?, ?, ?, ?, ?);"));
    for (int file = 0; file < kFiles; ++file) {
        const QString relative = filePath(file);
        files.insert(relative);
        entry.bindInt64(1, file + 1);
        entry.bindText(2, relative);
        entry.bindText(3, relative);
        entry.run();
        entry.reset();
        for (int line = 0; line < kCardsPerFile; ++line) {
            const QString id = QStringLiteral("lqu%1").arg(file * kCardsPerFile + line, 5, 36,
                                                           QLatin1Char('0'));
            const bool olderModel = random.bounded(10) == 0;
            const QString model = olderModel ? QStringLiteral("1.3") : QStringLiteral("6.0");
            // Reviews going back from the last one, some weeks ago at most, about half a year
            // apart, so ten of them reach five years back.
            QList<MkDateTime> ats;
            MkDateTime at = now.toUtc().addSeconds(-random.bounded(60 * kDaySeconds));
            for (int review = 0; review < kEventsPerCard; ++review) {
                ats.prepend(at);
                at = at.addSeconds(-(3 + random.bounded(2 * kSpanDays / kEventsPerCard - 3))
                                   * kDaySeconds);
            }
            for (const MkDateTime &reviewAt : ats) {
                const int offset = random.bounded(10) < 7 ? 0 : int(random.bounded(-2, 12));
                event.bindText(1, id);
                event.bindText(2, relative);
                event.bindText(3, reviewAt.toIso8601String());
                event.bindText(4, reviewAt.addSeconds((3 + random.bounded(180)) * kDaySeconds)
                                      .toIso8601String());
                event.bindInt64(5, offset);
                event.bindText(6, model);
                event.bindText(7, QStringLiteral("[%1,%2.5,%3]")
                                      .arg(1 + random.bounded(4))
                                      .arg(random.bounded(20))
                                      .arg(random.bounded(10)));
                event.run();
                event.reset();
            }
            at = ats.last();
            // A fifth are overdue by up to a year; the rest due in the future.
            const MkDateTime cardDue =
                random.bounded(5) == 0
                    ? now.toUtc().addSeconds(-random.bounded(365) * kDaySeconds)
                    : now.toUtc().addSeconds(random.bounded(1, 90) * kDaySeconds);
            card.bindInt64(1, file + 1);
            card.bindText(2, id);
            card.bindText(3, relative);
            card.bindInt64(4, line * 3);
            card.bindText(5, cardDue.toIso8601String());
            card.bindText(6, at.toIso8601String());
            card.bindInt64(7, 0);
            card.bindText(8, model);
            card.bindText(9, QStringLiteral("3:2.5:1"));
            card.run();
            card.reset();
        }
    }
    database.exec(QStringLiteral("COMMIT;"));
}

// The summary's three statements, every row stepped and its columns read.
qint64 plainReads(MkSqliteDatabase &database)
{
    qint64 characters = 0;
    for (const char *sql :
         {"SELECT id, path, offset, at, state FROM srs_review_events ORDER BY at DESC;",
          "SELECT card_id AS id, file_path AS path, due_date AS due, reviewed_at, model "
          "FROM srs_cards;",
          "SELECT id, path, offset, at, due FROM srs_review_events ORDER BY id, at;"}) {
        MkSqliteStatement statement = database.prepare(QString::fromLatin1(sql));
        while (statement.step()) {
            for (int column = 0; column < statement.columnCount(); ++column) {
                characters += statement.columnText(column).size();
            }
        }
    }
    return characters;
}

const char *rangeName(ReviewSummaryRange range)
{
    switch (range) {
    case ReviewSummaryRange::last7Days:
        return "last7Days";
    case ReviewSummaryRange::last30Days:
        return "last30Days";
    case ReviewSummaryRange::all:
        break;
    }
    return "all";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = folder.filePath(QStringLiteral("notes_fts.sqlite"));
    const MkManualClock clock(*MkDateTime::local(2025, 6, 15, 12, 0));
    QSet<QString> files;
    fillIndex(path, clock.now(), files);
    std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(path, {}, clock);
    MkSqliteDatabase reader(path);

    std::printf("%d cards in %d files, %d review events over five years\n",
                kFiles * kCardsPerFile, kFiles, kFiles * kCardsPerFile * kEventsPerCard);
    std::printf("%-11s %14s %14s %14s %14s %7s %10s %10s\n", "range", "summary cold",
                "summary med", "reads cold", "reads med", "ratio", "reviewed", "trend days");
    for (const ReviewSummaryRange range :
         {ReviewSummaryRange::last7Days, ReviewSummaryRange::last30Days, ReviewSummaryRange::all}) {
        SrsReviewSummary summary;
        const MkTimedRuns summaryRuns =
            mkTimeRuns([&] { summary = index->loadSrsReviewSummary(range, files); });
        qint64 characters = 0;
        const MkTimedRuns readRuns = mkTimeRuns([&] { characters += plainReads(reader); });
        std::printf("%-11s %11.1f ms %11.1f ms %11.1f ms %11.1f ms %7.2f %10d %10lld\n",
                    rangeName(range), summaryRuns.coldMilliseconds, summaryRuns.medianMilliseconds,
                    readRuns.coldMilliseconds, readRuns.medianMilliseconds,
                    summaryRuns.medianMilliseconds / readRuns.medianMilliseconds,
                    summary.reviewedCount(), qint64(summary.trendDays().size()));
        if (characters == 0) {
            std::fprintf(stderr, "the plain reads read nothing\n");
            return 1;
        }
    }

    // The page: a build loads the summary and makes its views; then the chart is painted.
    ReviewSummaryController::Dependencies dependencies;
    dependencies.loadCardFiles = [&files] {
        QList<SrsCardFileStat> stats;
        for (const QString &file : files) {
            stats.append({file, 0, 0});
        }
        return stats;
    };
    dependencies.loadReviewSummary = [&index](ReviewSummaryRange range, const QSet<QString> &paths) {
        return index->loadSrsReviewSummary(range, paths);
    };
    const ReviewSummaryController controller(std::move(dependencies));
    QWidget window;
    window.resize(1000, 900);
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    auto *layout = new QVBoxLayout(&window);
    auto *page = new ReviewSummaryPage(&window);
    layout->addWidget(page);
    window.show();
    page->setRange(ReviewSummaryRange::all);
    QApplication::processEvents();
    QImage canvas(960, ReviewSummaryPage::kChartHeight, QImage::Format_ARGB32_Premultiplied);
    const MkTimedRuns pageRuns = mkTimeRuns(
        [&] {
            page->setInputs({&controller, {}});
            page->chart()->resize(canvas.width(), canvas.height());
            page->chart()->render(&canvas);
        },
        [] {
            // The replaced views go between runs, outside the figure.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    SrsReviewSummary all;
    const MkTimedRuns queryRuns =
        mkTimeRuns([&] { all = index->loadSrsReviewSummary(ReviewSummaryRange::all, files); });
    if (page->summary().reviewedCount() != all.reviewedCount() || page->chart()->showsEmptyText()) {
        std::fprintf(stderr, "the page did not show the summary of the query\n");
        return 1;
    }
    std::printf("page (all): build and chart paint over %lld trend days\n",
                qint64(all.trendDays().size()));
    mkPrintTimedRuns("loadSrsReviewSummary", queryRuns, queryRuns);
    mkPrintTimedRuns("page build + chart", pageRuns, queryRuns);
    std::printf("goal: page build + chart ratio <= 1.2\n");
    return 0;
}
