// document_read_bench [--megabytes M] [--seed S]: how fast and how lean a huge note is read into
// a document and written back, against md4c's parse of the same bytes in the same run. Memory is
// measured in a fresh child process, as growth from before the file's bytes are read.

#include "bench/support/mk_bench_text.h"
#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "bench/support/mk_md4c_baseline.h"
#include "platform/memory/mk_memory_probe.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <cstdio>
#include <optional>

namespace {

// Generates one note and times md4c, the decode, the full read and the write-back on it in this
// process. It then starts its own executable again on a temporary copy of the note, where
// measureMemory prints six numbers on one line that main picks up by position. Times are judged as
// multiples of md4c's median and memory as multiples of the file size. A missed goal shows only in
// the printed verdict; the exit code is nonzero just when a step fails.
constexpr double kReadGoal = 0.8;
constexpr double kWriteGoal = 0.5;
constexpr double kRetainedGoal = 2.8;
constexpr double kPeakGoal = 3.2;

// The root's children are sections, so the blocks are counted one level further down and the
// sections themselves are left out.
qsizetype topBlockCount(const MkDocument &document)
{
    qsizetype count = 0;
    for (const MkNode::Ptr &section : document.root()->children()) {
        count += section->childCount();
    }
    return count;
}

// The first text node in the subtree, pre-order.
MkTextNode *firstTextNodeBelow(MkNode &block)
{
    MkTextNode *found = nullptr;
    block.forEachInSubtree([&found, &block](MkNode &node) {
        // The walk goes on after a hit, so the check on found keeps the first match; the address
        // check leaves out the block itself.
        if (!found && &node != &block) {
            found = dynamic_cast<MkTextNode *>(&node);
        }
    });
    return found;
}

// Edits one paragraph near the middle of the note the way typing does: its first text run.
bool editOneBlock(MkDocument &document)
{
    QList<MkNode *> blocks;
    for (const MkNode::Ptr &section : document.root()->children()) {
        for (const MkNode::Ptr &block : section->children()) {
            blocks.append(block.get());
        }
    }
    // Of 9 blocks, the search tries indices 4 to 8; the blocks before the middle are not tried.
    for (qsizetype index = blocks.size() / 2; index < blocks.size(); ++index) {
        MkNode &block = *blocks.at(index);
        if (!block.lazyMarkdownBlock()) {
            continue;
        }
        // Must come before the search, which looks for a text node among the block's real child
        // nodes.
        document.ensureNodeMaterialized(block);
        // A block without text, for which the search returns null, is passed over and the next one
        // is tried.
        if (MkTextNode *text = firstTextNodeBelow(block)) {
            text->setText(text->text() + QStringLiteral(" edited"));
            return true;
        }
    }
    return false;
}

// The child process: reads the file as the editor opens a note and prints its memory figures.
int measureMemory(const QString &path)
{
    // Process-wide singletons are not part of any note's cost.
    MkDocument::fromMarkdown(QStringLiteral("# a\n\nb\n\n- c"), std::nullopt);

    // Read after the warm-up parse, so whatever that left allocated is part of the starting point
    // and drops out of the differences below.
    const qint64 heapBefore = MkMemoryProbe::heapInUseBytes();
    const qint64 residentBefore = MkMemoryProbe::residentBytes();
    // Without the reset, a high mark reached during the warm-up could be reported as the peak of
    // the read.
    if (!MkMemoryProbe::resetPeak()) {
        std::fprintf(stderr, "cannot reset the resident peak\n");
        return 1;
    }
    // Declared outside the block below so that the document outlives the file, bytes and decoded
    // text, and the retained figure covers what is still held afterwards.
    std::unique_ptr<MkDocument> document;
    qsizetype fileBytes = 0;
    qsizetype textUnits = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        QByteArray bytes = file.readAll();
        fileBytes = bytes.size();
        std::optional<QString> text = mkBenchDecodeUtf8(bytes);
        // The editor's open path holds the bytes only until they are decoded.
        bytes = QByteArray();
        if (!text) {
            return 1;
        }
        textUnits = text->size();
        document = MkDocument::fromMarkdown(*text, std::nullopt);
    }
    // All three figures are taken before topBlockCount walks the document, so the walk can't add
    // to them.
    const qint64 peak = MkMemoryProbe::peakResidentBytes() - residentBefore;
    const qint64 retained = MkMemoryProbe::heapInUseBytes() - heapBefore;
    const qint64 resident = MkMemoryProbe::residentBytes() - residentBefore;
    // The order of these six numbers is a contract with main, which reads them by index.
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(fileBytes),
                static_cast<long long>(textUnits), static_cast<long long>(topBlockCount(*document)),
                static_cast<long long>(peak), static_cast<long long>(retained),
                static_cast<long long>(resident));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<MkHugeNoteArguments> arguments =
        mkParseHugeNoteArguments(argc, argv, "document_read_bench", true);
    if (!arguments) {
        return 2;
    }
    // The child leaves here, before a note is generated, so its memory figures start from a small
    // process.
    if (arguments->memoryChild) {
        return measureMemory(*arguments->memoryChild);
    }
    const double megabytes = arguments->megabytes;
    const quint64 seed = arguments->seed;

    // The size counts in units of 1024 * 1024, so 50 asks for 52,428,800 bytes, while the MB
    // printed at the end are units of 1,000,000.
    const QByteArray bytes = mkGenerateHugeNote(
        {.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024), .seed = seed});
    QTemporaryFile file;
    // The flush matters because the child opens the file by name and would miss bytes still in
    // this process's buffer. The file object lives to the end of main, so the file is still there
    // when the child reads it.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write the generated note\n");
        return 1;
    }

    const MkTimedRuns md4c = mkTimeRuns([&bytes] { mkParseWithMd4c(bytes); });
    QString decoded;
    const MkTimedRuns decode = mkTimeRuns(
        [&bytes, &decoded] { decoded = mkBenchDecodeUtf8(bytes).value_or(QString()); },
        [&decoded] { decoded = QString(); });

    std::unique_ptr<MkDocument> document;
    const MkTimedRuns read = mkTimeRuns(
        [&bytes, &document] {
            document = MkDocument::fromMarkdown(mkBenchDecodeUtf8(bytes).value_or(QString()),
                                                std::nullopt);
        },
        [&document] { document.reset(); });

    // The timed runs come with a callable that resets the pointer, so a document is built anew
    // here for the edit and the export.
    document = MkDocument::fromMarkdown(mkBenchDecodeUtf8(bytes).value_or(QString()), std::nullopt);
    const qsizetype blocks = topBlockCount(*document);
    // The edit happens once and outside the timing, so the write runs all export the same edited
    // document.
    if (!editOneBlock(*document)) {
        std::fprintf(stderr, "the note has no block to edit\n");
        return 1;
    }
    QByteArray written;
    const MkTimedRuns write = mkTimeRuns(
        [&document, &written] { written = document->exportSource().toUtf8(); },
        [&written] { written = QByteArray(); });
    // Frees this process's document before the child builds its own, so the two are not held at
    // once.
    document.reset();

    QProcess child;
    // On Linux this path names the running executable, so the child runs the same build wherever
    // it was started from.
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--memory-child"), file.fileName()});
    // The value -1 waits without a limit; the default of 30 seconds could cut off a huge note.
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    // A child that fails returns 1 without printing figures, so the exit code or the field count
    // gives it away.
    if (child.exitCode() != 0 || figures.size() != 6) {
        std::fprintf(stderr, "the memory probe failed: %s\n",
                     child.readAllStandardError().constData());
        return 1;
    }
    const double fileBytes = figures.at(0).toDouble();
    // The child reports UTF-16 units of two bytes each, so 1,000,000 units make 2,000,000 bytes.
    const double textBytes = figures.at(1).toDouble() * 2;
    const double childBlocks = figures.at(2).toDouble();
    const double peak = figures.at(3).toDouble();
    const double retained = figures.at(4).toDouble();
    const double resident = figures.at(5).toDouble();

    const double readRatio = read.medianMilliseconds / md4c.medianMilliseconds;
    const double writeRatio = write.medianMilliseconds / md4c.medianMilliseconds;
    std::printf("note: %lld bytes, %lld top blocks, seed %llu\n",
                static_cast<long long>(bytes.size()), static_cast<long long>(blocks),
                static_cast<unsigned long long>(seed));
    std::printf("md4c parse: %.1f ms (cold %.1f ms)\n", md4c.medianMilliseconds,
                md4c.coldMilliseconds);
    std::printf("UTF-8 decode + fromMarkdown: %.1f ms = %.2f x md4c, goal <= %.1f: %s "
                "(cold %.1f ms)\n",
                read.medianMilliseconds, readRatio, kReadGoal, mkBenchVerdict(readRatio, kReadGoal),
                read.coldMilliseconds);
    // The read time above includes this decode, so the two figures overlap and must not be added.
    std::printf("  of which the UTF-8 decode alone: %.1f ms = %.2f x md4c\n",
                decode.medianMilliseconds, decode.medianMilliseconds / md4c.medianMilliseconds);
    std::printf("write-back after one edited block: %.1f ms = %.2f x md4c, goal <= %.1f: %s "
                "(cold %.1f ms)\n",
                write.medianMilliseconds, writeRatio, kWriteGoal, mkBenchVerdict(writeRatio, kWriteGoal),
                write.coldMilliseconds);
    std::printf("memory retained after the read: %.2f x file size, goal <= %.1f: %s "
                "(heap %.1f MB, resident %.1f MB)\n",
                retained / fileBytes, kRetainedGoal, mkBenchVerdict(retained / fileBytes, kRetainedGoal),
                retained / 1e6, resident / 1e6);
    std::printf("peak memory during decode and read: %.2f x file size, goal <= %.1f: %s "
                "(%.1f MB)\n",
                peak / fileBytes, kPeakGoal, mkBenchVerdict(peak / fileBytes, kPeakGoal), peak / 1e6);
    // With 300,000,000 bytes retained, 200,000,000 of text and 500,000 blocks this prints 200. The
    // block count is the child's, so it belongs to the same document as the memory.
    std::printf("bytes per top block beyond the text: %.0f\n",
                (retained - textBytes) / childBlocks);
    return 0;
}
