// daily_merge_bench [--days 31] [--image-mb 2]: merging a month of daily notes into a new month
// note, every day embedding a different image, against reading the same files and concatenating
// their texts in the same run; prints both, their ratio (goal at most 3) and the resident peak of
// the merge.

#include "bench/support/mk_bench_random.h"
#include "platform/memory/mk_memory_probe.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/assets/mk_asset.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "foundation/mk_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Writes generated daily notes to a temporary folder, then times two jobs over the same files:
// joining their texts, and mkMergeDailyNotesIntoMonth. Both jobs read through readText, so reading
// and decoding weigh on both sides and the ratio shows what merging adds. The memory peak is reset
// between the two jobs, and the last merge result is kept so that main can check it before
// printing any figure.
constexpr double kRatioGoal = 3.0;

// Fills the buffer eight bytes at a time from one 64-bit value, lowest byte first. The inner bound
// cuts the last group short: a size of 10 draws two values and uses 8 bytes of the first and 2 of
// the second.
QByteArray randomBytes(MkBenchRandom &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype index = 0; index < size; index += 8) {
        const quint64 value = random.next();
        for (qsizetype byte = 0; byte < 8 && index + byte < size; ++byte) {
            bytes[index + byte] = char(value >> (8 * byte));
        }
    }
    return bytes;
}

// A day's note: a few lines, a heading, a reference to its image and the image in its block.
QByteArray dailyNote(int day, const QByteArray &image)
{
    // Every day uses the same id, so the ids clash when the notes are merged, and main can check
    // that no image was dropped.
    const QString id = QStringLiteral("image:photo");
    // Base64 turns 3 bytes into 4 characters, so a 2,000,000-byte image takes 2,666,668 characters
    // in the note.
    const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(image.toBase64());
    const QString body = QStringLiteral("# Day %1\n\n- standup at nine\n- [x] review\n\n## Notes\n\n"
                                        "![photo](mk:image:photo)\n\nSome closing words.\n")
                             .arg(day);
    return (body + u'\n'
            + MkMarkdownAssetCodec::buildAssetBlock({std::make_shared<const MkAsset>(id, uri)})
            + u'\n')
        .toUtf8();
}

// Ends the process when a file cannot be opened, so the timed jobs need no error path. The result
// is dereferenced unchecked, which relies on the files being valid UTF-8, as dailyNote writes
// them.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return *mkDecodeUtf8Strict(file.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int days = 31;
    double imageMegabytes = 2;
    const QStringList arguments = application.arguments();
    // Arguments are read as name and value pairs: an unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments.at(index) == QLatin1String("--days")) {
            days = arguments.at(index + 1).toInt();
        } else if (arguments.at(index) == QLatin1String("--image-mb")) {
            imageMegabytes = arguments.at(index + 1).toDouble();
        }
    }
    // Text that is not a number converts to 0 and is refused here too. The upper limit matches the
    // dates below, which all fall in May 2024.
    if (days < 1 || days > 31 || imageMegabytes <= 0) {
        std::fprintf(stderr, "usage: daily_merge_bench [--days 1..31] [--image-mb M]\n");
        return 2;
    }

    QTemporaryDir folder;
    QList<std::pair<QString, QString>> notes;
    qint64 inputBytes = 0;
    // One generator with a fixed seed serves all days, so each day draws its image from a later
    // stretch of the sequence.
    MkBenchRandom random(117);
    for (int day = 1; day <= days; ++day) {
        const QString date = mkDailyNoteDateKey({2024, 5, day});
        const QString path = QDir(folder.path()).filePath(mkDailyNoteFileName(date));
        const QByteArray bytes = dailyNote(day, randomBytes(random, qsizetype(imageMegabytes * 1e6)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Counts bytes as written, base64 included: 31 notes with 2 MB images come to about 82.7
        // MB, not 62.
        inputBytes += bytes.size();
        notes.append({date, path});
    }

    // Both jobs end by encoding their text to UTF-8 and storing a size here, so that cost falls on
    // both sides of the ratio.
    qsizetype baselineSize = 0;
    const MkTimedRuns baseline = mkTimeRuns([&] {
        QString joined;
        for (const auto &note : notes) {
            joined += readText(note.second);
            joined += u'\n';
        }
        baselineSize = joined.toUtf8().size();
    });

    // Reset after the baseline, so its joined text does not count towards the merge's peak.
    MkMemoryProbe::resetPeak();
    const qint64 residentBefore = MkMemoryProbe::residentBytes();
    // Lives outside the timed function so that the last run's result remains for the checks below.
    std::optional<MkDailyNoteMergeResult> result;
    const MkTimedRuns merge = mkTimeRuns([&] {
        // The previous run's month note is let go first, as a second run in the program would.
        result.reset();
        QList<MkDailyNoteMergeSource> sources;
        for (const auto &note : notes) {
            sources.append({note.first, readText(note.second)});
        }
        result = mkMergeDailyNotesIntoMonth(QString(), sources, false, QStringLiteral("2024-05"));
        baselineSize = qMax(baselineSize, result->markdown.toUtf8().size());
    });
    const qint64 peak = MkMemoryProbe::peakResidentBytes();
    const qsizetype addedDays = result->addedDates.size();
    // The line break before the id limits the count to asset entries: the reference in a note's
    // text reads "mk:image:photo" and does not match. Ids with a date added still start with this
    // text, so 31 days must give 31.
    const qsizetype images = result->markdown.count(QLatin1String("\nimage:photo"));

    // Every day keeps its own image: "image:photo", then "image:photo-2024-05-02" and so on.
    if (addedDays != days || images != days) {
        std::fprintf(stderr, "the merge lost days or images\n");
        return 1;
    }
    const double ratio = merge.medianMilliseconds / baseline.medianMilliseconds;
    std::printf("daily notes: %d, each with a %.1f MB image; %.1f MB read\n", days, imageMegabytes,
                inputBytes / 1e6);
    std::printf("read and concatenate: %8.1f ms (cold %.1f ms)\n", baseline.medianMilliseconds,
                baseline.coldMilliseconds);
    std::printf("read and merge:       %8.1f ms (cold %.1f ms)\n", merge.medianMilliseconds,
                merge.coldMilliseconds);
    // A missed goal shows only in this line; the exit code stays 0.
    std::printf("ratio: %.2f (goal <= %.1f) %s\n", ratio, kRatioGoal,
                ratio <= kRatioGoal ? "met" : "MISSED");
    // The last figure divides the growth by the bytes read: 248 MB above the start for 82.7 MB of
    // notes prints 3.0.
    std::printf("resident peak during the merges: %.1f MB (%.1f MB above the start, %.1f x the "
                "notes read)\n",
                peak / 1e6, (peak - residentBefore) / 1e6, double(peak - residentBefore) / inputBytes);
    return 0;
}
