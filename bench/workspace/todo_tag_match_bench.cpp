// Finding the todo tag of a line: the scan tries the link matcher at every "[", so a long line
// full of brackets shows whether the line is read once or once per bracket.
#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"

#include <benchmark/benchmark.h>

namespace {

void matchLineWithManyBrackets(benchmark::State &state)
{
    const QString line = QStringLiteral("[a](mk:todo) ") + QString(state.range(0), u'[');
    for (auto _ : state) {
        benchmark::DoNotOptimize(TodoTagMetadata::matchLine(line));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(matchLineWithManyBrackets)->RangeMultiplier(4)->Range(256, 65536)->Complexity();

void matchLineWithManyLinks(benchmark::State &state)
{
    QString line;
    for (int index = 0; index < state.range(0); ++index) {
        line += QStringLiteral("[l](http://x) ");
    }
    line += QStringLiteral("[a](mk:todo:due=2024-05-01)");
    for (auto _ : state) {
        benchmark::DoNotOptimize(TodoTagMetadata::matchLine(line));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(matchLineWithManyLinks)->RangeMultiplier(4)->Range(64, 16384)->Complexity();

} // namespace

BENCHMARK_MAIN();
