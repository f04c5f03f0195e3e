// The rich-text syntax index over one paragraph of 1 KB, 100 KB and 10 MB of five kinds of text:
// a fresh build, carrying the index forward over one letter typed in the middle, and validating a
// cached entry, against the inline parse of the same text measured in the same run. The summary
// at the end gives every rate as a ratio to that parse and the 10 MB rate as a ratio to the 1 KB
// rate, which stays near 1 when no step is quadratic. Validating a cached entry reads none of
// the text, so it is given as nanoseconds per call, with the 10 MB time as a ratio to the 1 KB
// time, which stays near 1 while the check is constant-time.
//
// A 10 MB paragraph makes lists of tens of megabytes, which glibc maps afresh for every
// allocation and returns on free, so each run pays the kernel for zeroed pages; on a virtual
// machine that is several nanoseconds per byte and swamps the work measured. The allocator is
// therefore told to keep freed memory, as a long-running editor's heap does; pass
// --fresh-memory to measure with new pages every time.

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index_cache.h"

#include "bench/support/mk_paragraph_sizes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Kind
{
    const char *name;
    QString unit;
};

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all{
        {"mixed", QStringLiteral("Some *italic*, **bold** and `code` with $x^2$, ==marked== and "
                                 "~~gone~~ text, a [link](https://example.org/a) and "
                                 "![image](pictures/p.png) and [a reference][id]. ")},
        {"open-brackets", QStringLiteral("[")},
        {"star-a", QStringLiteral("*a")},
        {"underscores", QStringLiteral("_")},
        {"open-images", QStringLiteral("![x](")},
    };
    return all;
}

using Size = MkParagraphSize;
const std::vector<Size> &kSizes = mkParagraphSizes();

QString paragraphText(const Kind &kind, const Size &size)
{
    return mkRepeatedParagraph(kind.unit, size.characters);
}

// Texts, indexes and nodes are made once per row, outside the timed loops.
struct Fixture
{
    QString text;
    QString afterInsertion;
    MkRichTextEditDelta insertion{0, QString()};
    std::optional<MkRichTextSyntaxIndex> index;
    std::shared_ptr<MkParagraphNode> paragraph;
    std::unique_ptr<MkRichTextSyntaxIndexCache> cache;
};

Fixture &fixture(const Kind &kind, const Size &size)
{
    static std::map<std::string, Fixture> fixtures;
    const std::string key = std::string(kind.name) + "/" + size.name;
    auto found = fixtures.find(key);
    if (found != fixtures.end()) {
        return found->second;
    }
    Fixture &made = fixtures[key];
    made.text = paragraphText(kind, size);
    const qsizetype middle = made.text.size() / 2;
    made.insertion = MkRichTextEditDelta::insertion(middle, QStringLiteral("a"));
    made.afterInsertion = made.text.left(middle) + QLatin1Char('a') + made.text.mid(middle);
    made.index = MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("p"), made.text);
    made.paragraph = std::make_shared<MkParagraphNode>(
        QStringLiteral("p"), QString(),
        MkParagraphNode::Options{.children =
                                     MkMarkdownInlineCodec::parseParagraphInlineNodes(made.text)});
    made.cache = std::make_unique<MkRichTextSyntaxIndexCache>();
    made.cache->ensureFor(*made.paragraph);
    return made;
}

// One untimed run first, so a row that runs once is not the one that grows the heap.
template <typename Operation>
void warmUp(Operation operation)
{
    benchmark::DoNotOptimize(operation());
}

void finish(benchmark::State &state, const Fixture &fixture)
{
    state.SetBytesProcessed(state.iterations() * fixture.text.size());
}

void parseBaseline(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    warmUp([&] { return MkMarkdownInlineCodec::parseParagraphInlineNodes(made.text); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(MkMarkdownInlineCodec::parseParagraphInlineNodes(made.text));
    }
    finish(state, made);
}

void build(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    warmUp([&] { return MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("p"), made.text); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("p"), made.text));
    }
    finish(state, made);
}

void afterInsertion(benchmark::State &state, const Kind &kind, const Size &size)
{
    const Fixture &made = fixture(kind, size);
    warmUp([&] { return made.index->afterInsertion(made.insertion, made.afterInsertion); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(made.index->afterInsertion(made.insertion, made.afterInsertion));
    }
    finish(state, made);
}

void ensureFor(benchmark::State &state, const Kind &kind, const Size &size)
{
    Fixture &made = fixture(kind, size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(made.cache->ensureFor(*made.paragraph));
    }
}

// Printed as time per call, not as a rate over the text it does not read.
bool isConstantTime(const char *operation)
{
    return std::strcmp(operation, "ensureFor") == 0;
}

const std::vector<std::pair<const char *, void (*)(benchmark::State &, const Kind &, const Size &)>>
    kOperations{{"parse", parseBaseline},
                {"build", build},
                {"afterInsertion", afterInsertion},
                {"ensureFor", ensureFor}};

// Keeps the console output and collects the rates for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                m_rates[run.benchmark_name()] = rate->second.value;
            }
            m_nanosecondsPerCall[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-15s %-7s %-15s %12s %10s %12s\n", "kind", "size", "operation",
                    "MB/s or ns", "÷ parse", "10MB ÷ 1KB");
        for (const Kind &kind : kinds()) {
            for (const Size &size : kSizes) {
                const double parse = rate(kind, "parse", size);
                for (const auto &[operation, run] : kOperations) {
                    if (isConstantTime(operation)) {
                        const double value = nanosecondsPerCall(kind, operation, size);
                        const double small = nanosecondsPerCall(kind, operation, kSizes.front());
                        const double large = nanosecondsPerCall(kind, operation, kSizes.back());
                        std::printf("%-15s %-7s %-15s %9.1f ns %10s %12s\n", kind.name,
                                    size.name, operation, value, "",
                                    &size == &kSizes.back() && small > 0
                                        ? std::to_string(large / small).substr(0, 5).c_str()
                                        : "");
                        continue;
                    }
                    const double value = rate(kind, operation, size);
                    const double small = rate(kind, operation, kSizes.front());
                    const double large = rate(kind, operation, kSizes.back());
                    std::printf("%-15s %-7s %-15s %12.1f %10.2f %12s\n", kind.name, size.name,
                                operation, value / 1e6, parse > 0 ? value / parse : 0.0,
                                &size == &kSizes.back() && small > 0
                                    ? std::to_string(large / small).substr(0, 5).c_str()
                                    : "");
                }
            }
        }
    }

    static std::string name(const Kind &kind, const char *operation, const Size &size)
    {
        return std::string(operation) + "/" + kind.name + "/" + size.name;
    }

private:
    double rate(const Kind &kind, const char *operation, const Size &size) const
    {
        const auto found = m_rates.find(name(kind, operation, size));
        return found == m_rates.end() ? 0.0 : found->second;
    }

    double nanosecondsPerCall(const Kind &kind, const char *operation, const Size &size) const
    {
        const auto found = m_nanosecondsPerCall.find(name(kind, operation, size));
        return found == m_nanosecondsPerCall.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_nanosecondsPerCall;
};

} // namespace

int main(int argc, char **argv)
{
    bool freshMemory = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--fresh-memory") == 0) {
            freshMemory = true;
            std::copy(argv + index + 1, argv + argc, argv + index);
            --argc;
            break;
        }
    }
    if (!freshMemory) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    std::printf("Freed memory is %s.\n", freshMemory ? "returned to the system" : "kept for reuse");
    for (const Kind &kind : kinds()) {
        for (const Size &size : kSizes) {
            for (const auto &[operation, run] : kOperations) {
                benchmark::RegisterBenchmark(SummaryReporter::name(kind, operation, size).c_str(),
                                             [run = run, &kind, &size](benchmark::State &state) {
                                                 run(state, kind, size);
                                             })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
