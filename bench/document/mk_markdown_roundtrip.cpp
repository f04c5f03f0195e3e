// Reads Markdown notes the way the editor opens them, writes them back without edits and
// reports, per file, whether the bytes came back identical and whether a second read and write
// changes anything; then the throughput of the lazy read, of materialising every block and of
// the write.

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

namespace {

// Totals over all files that were read and decoded, so the final rates weigh large files more than
// small ones.
struct Timings
{
    // Size of the source files, used as the amount of work for all three phases, the write
    // included.
    qint64 bytes = 0;
    qint64 readNanoseconds = 0;
    qint64 materializeNanoseconds = 0;
    qint64 writeNanoseconds = 0;
};

// Builds the tree from a parse without materialising its blocks. The blocks are packed into
// sections, which become the root's children, so a block sits two levels below the root.
std::shared_ptr<MkDocumentRootNode> readDocument(MkDocumentProcessor &processor,
                                                 const QString &source)
{
    const MkDocumentParseResult result = processor.parse(source);
    QList<MkNode::Ptr> sections;
    for (const auto &section :
         packTopBlockNodesIntoSections(result.nodes(), processor.contents().node())) {
        sections.append(section);
    }
    auto root = MkDocumentRootNode::create(sections, createNodeId(), processor.contents().node());
    // The parse returns embedded data URIs apart from the nodes. They are put into the root's
    // store under their ids because serialize is handed only the root.
    for (const auto &[id, dataUri] : result.embeddedAssets()) {
        root->assetStore().addDataUri(id, dataUri);
    }
    return root;
}

// Relies on the layout made by readDocument: sections under the root, and blocks under the
// sections.
void materializeAll(MkDocumentProcessor &processor, MkNode &root)
{
    for (const MkNode::Ptr &section : root.children()) {
        for (const MkNode::Ptr &block : section->children()) {
            processor.ensureNodeMaterialized(*block);
        }
    }
}

// Unlike the timed pass in runFile, this does not call materializeAll, so serialize gets the
// blocks as the read left them.
QString roundTrip(MkDocumentProcessor &processor, const QString &source)
{
    return processor.serialize(*readDocument(processor, source), true);
}

// When one array is a prefix of the other, the result is the shorter length: "ab" and "abc" give
// 2. Equal arrays also give their length, so the caller must test for equality first.
qsizetype firstDifference(const QByteArray &left, const QByteArray &right)
{
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype index = 0; index < common; ++index) {
        if (left[index] != right[index]) {
            return index;
        }
    }
    return common;
}

// Counts decimal megabytes: 5,000,000 bytes in 500,000,000 ns are 5 MB in 0.5 s, or 10 MB/s. When
// no time was recorded, as when no file could be read, the result is 0 instead of a division by
// zero.
double megabytesPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? (bytes / 1e6) / (nanoseconds / 1e9) : 0.0;
}

// False when the file could not be read or is not a fixed point.
bool runFile(const QString &path, const QString &outFolder, Timings &timings)
{
    MkDocumentProcessor &processor = *MkMdDocumentProcessor::shared();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("%s: cannot read (%s)\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder returns a proxy that converts only when it is turned into a string, so the
    // QString type here makes hasError below meaningful.
    const QString source = decoder.decode(bytes);
    if (decoder.hasError()) {
        std::printf("%s: not UTF-8\n", qPrintable(path));
        return false;
    }

    // One timer runs through all three phases and each phase is a difference of readings: marks at
    // 2, 5 and 9 ms mean 2, 3 and 4 ms.
    QElapsedTimer timer;
    timer.start();
    const auto root = readDocument(processor, source);
    const qint64 afterRead = timer.nsecsElapsed();
    // Done before the write so that the cost of materialising is not counted as writing time.
    materializeAll(processor, *root);
    const qint64 afterMaterialize = timer.nsecsElapsed();
    const QString written = processor.serialize(*root, true);
    const qint64 afterWrite = timer.nsecsElapsed();
    timings.bytes += bytes.size();
    timings.readNanoseconds += afterRead;
    timings.materializeNanoseconds += afterMaterialize - afterRead;
    timings.writeNanoseconds += afterWrite - afterMaterialize;

    const QByteArray writtenBytes = written.toUtf8();
    // Compares the written text with its own round trip, not with the source. A note that is
    // changed by the first write can therefore still pass; the byte comparison below is only
    // printed and does not affect the result.
    const bool fixedPoint = roundTrip(processor, written) == written;
    const QString identity = writtenBytes == bytes
        ? QStringLiteral("identical")
        : QStringLiteral("differs at byte %1").arg(firstDifference(bytes, writtenBytes));
    std::printf("%s: %s; fixed point: %s\n", qPrintable(path), qPrintable(identity),
                fixedPoint ? "yes" : "no");

    if (!outFolder.isEmpty()) {
        // The copy takes the input's bare file name, without its folders. It is written after the
        // last clock reading, so disk time stays out of the rates.
        QFile out(QDir(outFolder).filePath(QFileInfo(path).fileName()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(writtenBytes) != writtenBytes.size()) {
            std::printf("%s: cannot write (%s)\n", qPrintable(out.fileName()),
                        qPrintable(out.errorString()));
            // A failed copy counts the file as failed even if it is a fixed point.
            return false;
        }
    }
    return fixedPoint;
}

} // namespace

int main(int argc, char **argv)
{
    QString outFolder;
    QStringList files;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--out") && index + 1 < argc) {
            outFolder = QString::fromLocal8Bit(argv[++index]);
        } else {
            files.append(argument);
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: markdown_roundtrip [--out DIR] FILE...\n");
        return 2;
    }
    // mkpath creates missing parents and also succeeds for an existing folder. Checking here stops
    // a bad folder before any file is processed.
    if (!outFolder.isEmpty() && !QDir().mkpath(outFolder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outFolder));
        return 2;
    }

    Timings timings;
    int failures = 0;
    for (const QString &path : std::as_const(files)) {
        // A failing file is counted and the loop goes on, so every file gets its report.
        if (!runFile(path, outFolder, timings)) {
            ++failures;
        }
    }
    std::printf("lazy read: %.1f MB/s\nmaterialise: %.1f MB/s\nwrite: %.1f MB/s\n",
                megabytesPerSecond(timings.bytes, timings.readNanoseconds),
                megabytesPerSecond(timings.bytes, timings.materializeNanoseconds),
                megabytesPerSecond(timings.bytes, timings.writeNanoseconds));
    std::printf("%lld of %lld files are fixed points\n",
                static_cast<long long>(files.size() - failures),
                static_cast<long long>(files.size()));
    // Status 1 means at least one file failed, while 2 is kept for bad arguments or an output
    // folder that cannot be created.
    return failures == 0 ? 0 : 1;
}
