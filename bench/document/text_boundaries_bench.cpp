// Word and grapheme boundary queries at the middle of texts of 80-character lines: a key press
// in a huge code block must cost about what it costs in a short note, because each query reads
// only the line that holds its offset. Prints nanoseconds per query and the ratio of each figure
// to the 1 KB figure of the same run.
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString textOfSize(qsizetype size)
{
    // 79 characters and a line break.
    const QString line =
        QStringLiteral("let value = compute(alpha, beta) + other_value * 42; // a comment here  x\n");
    QString text;
    text.reserve(size + line.size());
    while (text.size() < size) {
        text += line.left(79) + QLatin1Char('\n');
    }
    text.truncate(size);
    return text;
}

struct Query
{
    const char *name;
    std::function<qsizetype(const QString &, qsizetype)> run;
};

double nanosecondsPerQuery(const Query &query, const QString &text, int repetitions)
{
    const qsizetype middle = text.size() / 2;
    volatile qsizetype sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // A few offsets around the middle, so no single cached answer is measured.
        sink = sink + query.run(text, middle + (repetition % 7));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / repetitions;
}

} // namespace

int main()
{
    const std::vector<Query> queries{
        {"wordRangeAtOffset",
         [](const QString &text, qsizetype offset) {
             const auto range = wordRangeAtOffset(text, offset);
             return range ? range->end : qsizetype(-1);
         }},
        {"nextWordBoundary",
         [](const QString &text, qsizetype offset) { return nextWordBoundary(text, offset, -1); }},
        {"previousWordBoundary",
         [](const QString &text, qsizetype offset) { return previousWordBoundary(text, offset); }},
        {"nextGraphemeBoundary",
         [](const QString &text, qsizetype offset) { return nextGraphemeBoundary(text, offset); }},
        {"previousGraphemeBoundary", [](const QString &text, qsizetype offset) {
             return previousGraphemeBoundary(text, offset);
         }}};
    const std::vector<std::pair<const char *, qsizetype>> sizes{
        {"1 KB", 1024}, {"100 KB", 100 * 1024}, {"10 MB", 10 * 1024 * 1024}};
    constexpr int kRepetitions = 20000;

    std::vector<QString> texts;
    for (const auto &size : sizes) {
        texts.push_back(textOfSize(size.second));
    }
    std::printf("%-26s %12s %12s %12s %14s\n", "query (ns per query)", sizes[0].first,
                sizes[1].first, sizes[2].first, "10 MB / 1 KB");
    for (const Query &query : queries) {
        std::vector<double> figures;
        for (const QString &text : texts) {
            nanosecondsPerQuery(query, text, kRepetitions / 10);
            figures.push_back(nanosecondsPerQuery(query, text, kRepetitions));
        }
        std::printf("%-26s %12.0f %12.0f %12.0f %14.2f\n", query.name, figures[0], figures[1],
                    figures[2], figures[2] / figures[0]);
    }
    return 0;
}
