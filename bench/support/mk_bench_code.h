#pragma once

#include <QString>
#include <QStringList>

// `lines` lines of C++ in a repeating pattern of comments, functions, numbers and strings, each
// line naming its step; as the lines of a code block, without a line end after the last.
inline QStringList mkBenchCppLines(int lines)
{
    QStringList out;
    for (int line = 0; out.size() < lines; ++line) {
        out << QStringLiteral("// Step %1 of the loop.").arg(line)
            << QStringLiteral("static int value%1(const std::vector<int> &items) {").arg(line)
            << QStringLiteral("    int total = 0x%1;").arg(line, 0, 16)
            << QStringLiteral("    for (const int item : items) { total += item * %1; }").arg(line)
            << QStringLiteral("    return total > 10 ? total : -1; /* \"done\" */")
            << QStringLiteral("}");
    }
    return out.mid(0, lines);
}
