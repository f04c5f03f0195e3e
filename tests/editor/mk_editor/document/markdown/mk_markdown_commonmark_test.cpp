// The CommonMark spec examples make a varied corpus of Markdown that this dialect was not
// written for: every example must come back from a round trip as a fixed point, and
// materialising its lazy blocks must give what a full read gives.

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString specPath()
{
    return mkTestSourcePath(QStringLiteral("tools/node_modules/commonmark-spec/spec.txt"));
}

// The examples' Markdown, read as the commonmark-spec package's own extractor reads them; "→"
// stands for a tab in the CommonMark text.
QStringList commonMarkExamples()
{
    // A file that cannot be opened gives an empty list, which the fixture takes as "not installed"
    // and skips on.
    QFile file(specPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString fence(32, QLatin1Char('`'));
    const QString opening = fence + QStringLiteral(" example");
    QStringList examples;
    // Where the reader stands: `markdown` has a value inside an example's source, `inHtml` is set
    // inside its expected HTML, and with neither it is in the prose between examples. The two are
    // not set at the same time.
    std::optional<QStringList> markdown;
    bool inHtml = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("<!-- END TESTS -->"))) {
            break;
        }
        if (!markdown && !inHtml && line == opening) {
            markdown = QStringList();
        } else if (markdown && line == QLatin1String(".")) {
            // Joining leaves out the last line end, so it is put back: lines "a" and "b" give
            // "a\nb\n". An example without lines stays empty and gets no line feed.
            QString text = markdown->join(QLatin1Char('\n'));
            if (!markdown->isEmpty()) {
                text += QLatin1Char('\n');
            }
            examples.append(text.replace(QChar(0x2192), QLatin1Char('\t')));
            markdown.reset();
            inHtml = true;
        } else if (markdown) {
            // Reached only after the test for ".", so the dividing line does not end up in the
            // source.
            markdown->append(line);
        } else if (inHtml && line == fence) {
            inHtml = false;
        }
    }
    return examples;
}

// One text for all blocks lets a failed comparison show the differing trees at once.
QString dumpAll(const QList<MkNode::Ptr> &blocks)
{
    QString dump;
    for (const auto &block : blocks) {
        dump += mkDumpTree(*block);
    }
    return dump;
}

class MkMarkdownCommonMarkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture. Skipping here also keeps the test body from
        // running, so the tests may count on having examples.
        examples = commonMarkExamples();
        if (examples.isEmpty()) {
            GTEST_SKIP() << "CommonMark examples not installed at " << mkStd(specPath())
                         << " (scripts/setup installs them)";
        }
    }

    QStringList examples;
};

TEST_F(MkMarkdownCommonMarkTest, ExamplesCountMatchesTheSpec)
{
    // The other tests loop over whatever was extracted; this count catches an extraction that
    // silently loses examples.
    EXPECT_EQ(examples.size(), 652);
}

TEST_F(MkMarkdownCommonMarkTest, MaterialisingEqualsAFullReadAndWritingIsAFixedPoint)
{
    for (qsizetype number = 0; number < examples.size(); ++number) {
        const QString &markdown = examples[number];
        const QList<MkNode::Ptr> lazy = MkMarkdownDocumentCodec::parseNodesLazy(markdown);
        // Written before the blocks are materialised, to be compared with the same blocks written
        // afterwards: reading a block must not change what is saved.
        const QString lazilyWritten = MkMarkdownDocumentCodec::exportNodesWithRawSegments(lazy);
        for (const auto &block : lazy) {
            MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*block);
        }
        const QList<MkNode::Ptr> full = MkMarkdownDocumentCodec::parseNodes(markdown);
        ASSERT_EQ(mkStd(dumpAll(lazy)), mkStd(dumpAll(full))) << "example " << number + 1;
        ASSERT_EQ(mkStd(MkMarkdownDocumentCodec::exportNodesWithRawSegments(lazy)),
                  mkStd(lazilyWritten))
            << "example " << number + 1;

        // Written from the nodes, a second read gives the same text again.
        const QString fromNodes = MkMarkdownDocumentCodec::exportNodes(full);
        ASSERT_EQ(mkStd(mkVisibleText(MkMarkdownDocumentCodec::exportNodes(
                      MkMarkdownDocumentCodec::parseNodes(fromNodes)))),
                  mkStd(mkVisibleText(fromNodes)))
            << "example " << number + 1;
    }
}

TEST_F(MkMarkdownCommonMarkTest, WritingBackKeepsTheRenderedHtml)
{
    // An empty text serves as the probe: a missing value comes only from a build without the
    // library, so the results below can be used without a test.
    if (!mkRenderGfmHtml(QString())) {
        GTEST_SKIP() << "built without libcmark-gfm";
    }
    for (qsizetype number = 0; number < examples.size(); ++number) {
        const QString &markdown = examples[number];
        const QString written = MkDocument::fromMarkdown(markdown, std::nullopt)->exportSource();
        // The written text must render like the example, or like the example with its blank lines
        // emptied. The second comparison is needed for indented code, where spaces on a blank line
        // would show in the HTML.
        const QString html = *mkRenderGfmHtml(written);
        // Writing empties lines of white space on purpose, also inside indented code.
        EXPECT_TRUE(html == *mkRenderGfmHtml(markdown)
                    || html == *mkRenderGfmHtml(mkWithBlankLinesEmptied(markdown)))
            << "example " << number + 1 << ": " << mkStd(mkVisibleText(markdown))
            << " written " << mkStd(mkVisibleText(written));
    }
}

TEST_F(MkMarkdownCommonMarkTest, RoundTripProgramFindsEveryExampleAFixedPoint)
{
    const QString program = mkTestBinaryPath(QStringLiteral("bench/markdown_roundtrip"));
    if (!QFile::exists(program)) {
        GTEST_SKIP() << "benchmarks not built";
    }
    // The folder and its contents are removed when this object goes out of scope, also after a
    // failed assertion.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList files;
    for (qsizetype number = 0; number < examples.size(); ++number) {
        const QString path = folder.filePath(QStringLiteral("example-%1.md").arg(number + 1));
        // The file object ends with each round of the loop, which closes and flushes the file
        // before the program is started.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(examples[number].toUtf8());
        files.append(path);
    }
    const QString out = folder.filePath(QStringLiteral("out"));
    QProcess process;
    process.start(program, QStringList{QStringLiteral("--out"), out} + files);
    // Allows two minutes for all the files in a single run.
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // On failure only the last 2,000 characters of the output are shown.
    EXPECT_EQ(process.exitCode(), 0) << mkStd(output.right(2000));
    EXPECT_FALSE(output.contains(QLatin1String("fixed point: no")));
    EXPECT_TRUE(output.contains(
        QStringLiteral("%1 of %1 files are fixed points").arg(examples.size())));
    // Being reported as a fixed point is not enough; one output file per example must have been
    // written too.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), examples.size());
}

} // namespace
