/*
 * Turns a benchmark's command line into the settings for a generated note. Options are read left
 * to right, a later one replacing an earlier one of the same name. The first that cannot be read
 * ends the loop and leads to the usage line.
 */
#pragma once

#include "bench/support/mk_huge_note.h"

#include <QString>

#include <cstdio>
#include <optional>

// What the huge-note benchmarks take: [--megabytes M] [--seed S] [--shape plain|tables|long-line],
// and, for those that measure
// memory in a fresh child process, --memory-child FILE.
struct MkHugeNoteArguments
{
    double megabytes = 10;
    quint64 seed = 1;
    MkHugeNoteShape shape = MkHugeNoteShape::Plain;
    std::optional<QString> memoryChild;
};

inline std::optional<MkHugeNoteShape> mkHugeNoteShapeNamed(const QString &name)
{
    if (name == QLatin1String("plain")) {
        return MkHugeNoteShape::Plain;
    }
    if (name == QLatin1String("tables")) {
        return MkHugeNoteShape::Tables;
    }
    if (name == QLatin1String("long-line")) {
        return MkHugeNoteShape::LongLine;
    }
    return std::nullopt;
}

// None, after printing the usage line, when the arguments are not understood.
inline std::optional<MkHugeNoteArguments>
mkParseHugeNoteArguments(int argc, char **argv, const char *program, bool takesMemoryChild)
{
    MkHugeNoteArguments arguments;
    bool ok = true;
    for (int index = 1; index < argc && ok; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        // An option given last, without its value, matches no branch below and is refused.
        const bool hasValue = index + 1 < argc;
        if (takesMemoryChild && argument == QLatin1String("--memory-child") && hasValue) {
            arguments.memoryChild = QString::fromLocal8Bit(argv[index + 1]);
            // Returns at once: what was read so far is kept, later arguments are not looked at and
            // the size check below is skipped.
            return arguments;
        }
        if (argument == QLatin1String("--megabytes") && hasValue) {
            arguments.megabytes = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
        } else if (argument == QLatin1String("--seed") && hasValue) {
            arguments.seed = QString::fromLocal8Bit(argv[++index]).toULongLong(&ok);
        } else if (argument == QLatin1String("--shape") && hasValue) {
            const std::optional<MkHugeNoteShape> shape =
                mkHugeNoteShapeNamed(QString::fromLocal8Bit(argv[++index]));
            ok = shape.has_value();
            // The fallback is never handed out, as `ok` is already false then.
            arguments.shape = shape.value_or(MkHugeNoteShape::Plain);
        } else {
            ok = false;
        }
    }
    // Zero and negative sizes parse as numbers, so they need a check of their own.
    if (!ok || arguments.megabytes <= 0) {
        std::fprintf(stderr, "usage: %s [--megabytes M] [--seed S] [--shape plain|tables|long-line]\n",
                     program);
        return std::nullopt;
    }
    return arguments;
}
