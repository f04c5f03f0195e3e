// The re-parse planner at the middle of one paragraph of 1 KB, 100 KB and 10 MB of four kinds of
// text: a letter typed, the kind's own syntax character typed, and one character deleted. The
// index is built once per row, outside the timed loop, as the editor's cache keeps it between
// keystrokes. The summary gives nanoseconds per plan and each row's ratio to its 1 KB row,
// measured in the same run: near 1 when planning costs the same whatever the block's length.

#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include "bench/support/mk_paragraph_sizes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Kind
{
    const char *name;
    QString unit;
    // Where in a unit the edits happen, and the syntax character typed there.
    qsizetype position;
    QChar syntax;
};

// The unit of "open-brackets" is plain words; 1,000 unmatched "[" are spread over the paragraph.
const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all{
        {"stars", QStringLiteral("*a* "), 1, QLatin1Char('*')},
        {"links", QStringLiteral("[a](b) "), 1, QLatin1Char(')')},
        {"words", QStringLiteral("lorem ipsum dolor sit amet "), 8, QLatin1Char('*')},
        {"open-brackets", QStringLiteral("lorem ipsum dolor sit amet "), 8, QLatin1Char(']')},
    };
    return all;
}

using Size = MkParagraphSize;
const std::vector<Size> &kSizes = mkParagraphSizes();

QString paragraphText(const Kind &kind, const Size &size)
{
    QString text = mkRepeatedParagraph(kind.unit, size.characters);
    if (QLatin1String(kind.name) == QLatin1String("open-brackets")) {
        constexpr qsizetype kOpenBrackets = 1000;
        const qsizetype step = std::max<qsizetype>(text.size() / kOpenBrackets, 1);
        for (qsizetype at = step / 2, placed = 0; at < text.size() && placed < kOpenBrackets;
             at += step, ++placed) {
            text[at] = QLatin1Char('[');
        }
    }
    return text;
}

struct Fixture
{
    std::string key;
    QString text;
    std::optional<MkRichTextSyntaxIndex> index;
    qsizetype middle = 0;
};

// One paragraph at a time: the 10 MB indexes are large, and the rows of one paragraph run in a
// row.
Fixture &fixture(const Kind &kind, const Size &size)
{
    static std::unique_ptr<Fixture> current;
    const std::string key = std::string(kind.name) + "/" + size.name;
    if (!current || current->key != key) {
        current.reset();
        current = std::make_unique<Fixture>();
        current->key = key;
        current->text = paragraphText(kind, size);
        current->index =
            MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("p"), current->text);
        // The same place within a unit at every size, so each row plans the same edit.
        const qsizetype half = current->text.size() / 2;
        current->middle = half - half % kind.unit.size() + kind.position;
    }
    return *current;
}

void planLetter(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    const MkRichTextEditDelta delta = MkRichTextEditDelta::insertion(made.middle, "x");
    for (auto _ : state) {
        benchmark::DoNotOptimize(MkRichTextSyntaxPlanner::planInsertion(delta, *made.index));
    }
}

void planSyntaxCharacter(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    const MkRichTextEditDelta delta =
        MkRichTextEditDelta::insertion(made.middle, QString(kind.syntax));
    for (auto _ : state) {
        benchmark::DoNotOptimize(MkRichTextSyntaxPlanner::planInsertion(delta, *made.index));
    }
}

void planDeletion(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    const MkRichTextEditDelta delta =
        MkRichTextEditDelta::deletion(made.middle, made.text.mid(made.middle, 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(MkRichTextSyntaxPlanner::planDeletion(delta, *made.index));
    }
}

using Operation = void (*)(benchmark::State &, const Kind &, const Size &);
const std::vector<std::pair<const char *, Operation>> kOperations{
    {"insertLetter", planLetter},
    {"insertSyntax", planSyntaxCharacter},
    {"delete", planDeletion},
};

std::string rowName(const Kind &kind, const char *operation, const Size &size)
{
    return std::string(operation) + "/" + kind.name + "/" + size.name;
}

// Keeps the console output and collects the times for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                m_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nns per plan; the ratios are to the 1 KB row of the same run "
                    "(goal: 10 MB within 2x)\n");
        std::printf("%-15s %-13s %10s %10s %10s %13s %12s\n", "kind", "operation", "1KB",
                    "100KB", "10MB", "100KB / 1KB", "10MB / 1KB");
        for (const Kind &kind : kinds()) {
            for (const auto &[operation, run] : kOperations) {
                const double small = time(kind, operation, kSizes[0]);
                const double medium = time(kind, operation, kSizes[1]);
                const double large = time(kind, operation, kSizes[2]);
                std::printf("%-15s %-13s %10.1f %10.1f %10.1f %13.2f %12.2f\n", kind.name,
                            operation, small, medium, large, small > 0 ? medium / small : 0.0,
                            small > 0 ? large / small : 0.0);
            }
        }
    }

private:
    double time(const Kind &kind, const char *operation, const Size &size) const
    {
        const auto found = m_nanoseconds.find(rowName(kind, operation, size));
        return found == m_nanoseconds.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> m_nanoseconds;
};

} // namespace

int main(int argc, char **argv)
{
    for (const Kind &kind : kinds()) {
        for (const Size &size : kSizes) {
            for (const auto &[operation, run] : kOperations) {
                benchmark::RegisterBenchmark(rowName(kind, operation, size).c_str(),
                                             [run = run, &kind, &size](benchmark::State &state) {
                                                 run(state, kind, size);
                                             })
                    ->Unit(benchmark::kNanosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
