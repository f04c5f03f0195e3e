// Reading lines built to defeat scans per offset. Each family runs at growing sizes and reports
// its fitted complexity, which should stay O(N). The generated long line (a note of one huge
// paragraph, as the editor's benchmarks make it) is read whole into nodes, and into its plain
// text as the search index reads it.

#include "bench/support/mk_huge_note.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include <benchmark/benchmark.h>

namespace {

using Codec = MkMarkdownInlineCodec;

QString dataImageLine(qsizetype bytes)
{
    QString base64;
    base64.reserve(bytes);
    const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    for (qsizetype index = 0; index < bytes; ++index) {
        base64.append(alphabet.at(index % alphabet.size()));
    }
    return QStringLiteral("![x](data:image/png;base64,") + base64 + QStringLiteral("==)");
}

void readLine(benchmark::State &state, const QString &line)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Codec::parseParagraphInlineNodes(line));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}

void BM_DataImage(benchmark::State &state)
{
    readLine(state, dataImageLine(state.range(0)));
}

void BM_OpenBrackets(benchmark::State &state)
{
    readLine(state, QString(state.range(0), QLatin1Char('[')));
}

void BM_StarA(benchmark::State &state)
{
    readLine(state, QStringLiteral("*a").repeated(state.range(0)));
}

void BM_Underscores(benchmark::State &state)
{
    readLine(state, QString(state.range(0), QLatin1Char('_')));
}

void BM_WwwAddresses(benchmark::State &state)
{
    readLine(state, QStringLiteral("www.a ").repeated(state.range(0)));
}

// Many "@" on one line: each is an e-mail candidate whose domain must be matched over the
// candidate alone, not over the rest of the line.
void BM_ManyAtSigns(benchmark::State &state)
{
    readLine(state, QStringLiteral("a@b.").repeated(state.range(0)));
}

// Asking the link matcher at every "[" of one line, as todo scanning does.
void BM_LinkMatcherAtEveryBracket(benchmark::State &state)
{
    const QString line = QStringLiteral("[a](").repeated(state.range(0));
    for (auto _ : state) {
        const MkMarkdownInlineLineContext context(line);
        int found = 0;
        for (qsizetype offset = 0; offset < line.size(); offset += 4) {
            found += Codec::matchInlineLinkMarkdown(context, offset).has_value() ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
}

// Writing a line of many styled runs back.
void BM_WriteStarA(benchmark::State &state)
{
    const QString line = QStringLiteral("*a").repeated(state.range(0));
    const MkParagraphNode paragraph(QStringLiteral("p"), QString(),
                                    {.children = Codec::parseParagraphInlineNodes(line)});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Codec::exportParagraphMarkdown(paragraph));
    }
    state.SetComplexityN(state.range(0));
}

// The words and markup of the editor benchmarks' long line, at state.range(0) bytes.
QString generatedLongLine(qsizetype bytes)
{
    QString line = QString::fromUtf8(
        mkGenerateHugeNote({.bytes = bytes, .shape = MkHugeNoteShape::LongLine}));
    line.chop(1); // the final line feed
    return line;
}

void BM_GeneratedLongLine(benchmark::State &state)
{
    readLine(state, generatedLongLine(state.range(0)));
}

void BM_GeneratedLongLinePlainText(benchmark::State &state)
{
    const QString line = generatedLongLine(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Codec::plainTextForParagraphLine(line));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK(BM_GeneratedLongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_GeneratedLongLinePlainText)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 20)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DataImage)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_OpenBrackets)->RangeMultiplier(4)->Range(1 << 10, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_StarA)->RangeMultiplier(4)->Range(1 << 10, 50000)->Complexity(benchmark::oN);
BENCHMARK(BM_Underscores)->RangeMultiplier(4)->Range(1 << 10, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_WwwAddresses)->RangeMultiplier(4)->Range(1 << 10, 100000)->Complexity(benchmark::oN);
// From 40,000 to 160,000 repetitions the time should grow about 4x, not 16x.
BENCHMARK(BM_ManyAtSigns)->Arg(40000)->Arg(160000)->Complexity(benchmark::oN);
BENCHMARK(BM_LinkMatcherAtEveryBracket)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 50000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_WriteStarA)->RangeMultiplier(4)->Range(1 << 10, 50000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
