// generate_huge_note (--blocks N | --megabytes M) [--seed S] [--shape plain|tables|long-line] FILE: writes a generated note for
// the editor's benchmarks; the same arguments always give the same bytes.

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    MkHugeNoteOptions options;
    QString path;
    // The number conversions below write their success here, so the first bad value ends the loop
    // and leads to the usage message.
    bool ok = true;
    for (int index = 1; index < argc && ok; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        // Guards each step to the next argument. An option that comes last without its value
        // matches no option branch and ends in the final else as an error.
        const bool hasValue = index + 1 < argc;
        if (argument == QLatin1String("--blocks") && hasValue) {
            options.blocks = QString::fromLocal8Bit(argv[++index]).toLongLong(&ok);
        } else if (argument == QLatin1String("--megabytes") && hasValue) {
            const double megabytes = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
            // Fractions are accepted: 0.5 megabytes becomes 524288 bytes.
            options.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024);
        } else if (argument == QLatin1String("--seed") && hasValue) {
            options.seed = QString::fromLocal8Bit(argv[++index]).toULongLong(&ok);
        } else if (argument == QLatin1String("--shape") && hasValue) {
            const std::optional<MkHugeNoteShape> shape =
                mkHugeNoteShapeNamed(QString::fromLocal8Bit(argv[++index]));
            ok = shape.has_value();
            // The fallback only avoids reading an empty optional. An unknown shape has already
            // cleared ok, so no note is made from it.
            options.shape = shape.value_or(MkHugeNoteShape::Plain);
        } else if (!argument.startsWith(QLatin1String("--")) && path.isEmpty()) {
            // Only the first plain argument is the path; a second one falls through to the error
            // branch.
            path = argument;
        } else {
            ok = false;
        }
    }
    // The two tests are equal when both sizes are positive or neither is, so exactly one must be
    // given. With 1000 blocks and 0 bytes they differ and the arguments pass.
    if (!ok || path.isEmpty() || (options.blocks <= 0) == (options.bytes <= 0)) {
        std::fprintf(stderr,
                     "usage: generate_huge_note (--blocks N | --megabytes M) [--seed S] "
                     "[--shape plain|tables|long-line] FILE\n");
        return 2;
    }
    const QByteArray note = mkGenerateHugeNote(options);
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush. Checking it here keeps
    // the success line from being printed too early.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(note) != note.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 1;
    }
    std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(note.size()));
    return 0;
}
