/*
 * Runs SvgParser over a large set of installed SVG files and compares the size of each resulting
 * tree with a count made by the external tool xmllint. A file may parse or be refused with one of
 * two known exception types; other standard exceptions are failures. Parsed files that xmllint can
 * also read must match it element for element, except for tspans, of which the parser may have
 * more. The test skips itself when the files or the tool are not there.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_exceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <exception>

namespace {

// The SVG fixtures of the librsvg test suite and the Adwaita icons (installed by scripts/setup).
QStringList corpusFiles()
{
    const QStringList folders = {
        QStringLiteral("/usr/libexec/installed-tests/RSVG/fixtures/reftests"),
        QStringLiteral("/usr/libexec/installed-tests/RSVG/fixtures/crash"),
        QStringLiteral("/usr/libexec/installed-tests/RSVG/fixtures/render-crash"),
        QStringLiteral("/usr/libexec/installed-tests/RSVG/fixtures/errors"),
        QStringLiteral("/usr/share/icons/Adwaita/scalable"),
    };
    QStringList files;
    for (const QString &folder : folders) {
        // Goes through subfolders too. A folder that does not exist yields no files and no error,
        // and the caller then decides by the total.
        QDirIterator iterator(folder, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
        while (iterator.hasNext()) {
            files.append(iterator.next());
        }
    }
    // Directory iteration promises no order; sorting keeps the sequence of failures the same
    // between runs.
    files.sort();
    return files;
}

// Tspans are counted apart because only they may outnumber those in the source; all other elements
// must match exactly.
struct ElementCounts
{
    qsizetype tspans = 0;
    qsizetype others = 0;
};

// Adds to the caller's counts and includes the node it is given, so a call on the root covers the
// whole tree.
void countNodes(const SvgNode &node, ElementCounts &counts)
{
    (node.tag() == u"tspan" ? counts.tspans : counts.others) += 1;
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        countNodes(*child, counts);
    }
}

// xmllint's count of the elements outside style and script, tspans apart; none when it cannot
// read the file.
std::optional<ElementCounts> xmllintCounts(const QString &file)
{
    // Leaves out style and script elements as well as anything inside them. Using local-name()
    // matches elements whatever their namespace prefix.
    const QString outside =
        QStringLiteral("//*[not(ancestor-or-self::*[local-name()='style' or local-name()='script'])]");
    QProcess process;
    // The arguments go to the program directly, without a shell, so the quotes and brackets in the
    // expression need no escaping. arg() fills in both places marked %1.
    process.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--nonet"), QStringLiteral("--noent"), QStringLiteral("--xpath"),
                   QStringLiteral("concat(count(%1[local-name()='tspan']), ' ', count(%1[local-name()!='tspan']))")
                       .arg(outside),
                   file});
    // Waits up to 30 seconds. The wait also fails when the program could not be started, so that
    // ends without counts too.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return std::nullopt;
    }
    // The expression prints the tspan count, a space and the other count; "3 40" becomes 3 tspans
    // and 40 others, in the order of the struct's fields.
    const QStringList numbers = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
    if (numbers.size() != 2) {
        return std::nullopt;
    }
    return ElementCounts{numbers[0].toLongLong(), numbers[1].toLongLong()};
}

} // namespace

TEST(SvgParserCorpus, EveryFixtureParsesOrFailsCleanlyAndKeepsEveryElement)
{
    const QStringList files = corpusFiles();
    // A machine without the packages skips the test instead of failing it.
    if (files.size() < 500 || QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        GTEST_SKIP() << "librsvg2-tests, adwaita-icon-theme and libxml2-utils are not installed";
    }
    int parsed = 0;
    int refused = 0;
    int compared = 0;
    for (const QString &file : files) {
        QFile input(file);
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString text = QString::fromUtf8(input.readAll());
        // Stays empty when the parser refuses the file, which is how the code after the handlers
        // knows there is nothing to compare.
        std::optional<ElementCounts> ours;
        try {
            const SvgDocument document = SvgParser::parse(text);
            ours = ElementCounts{};
            countNodes(*document.root(), *ours);
            ++parsed;
        } catch (const MkFormatException &) {
            ++refused;
        } catch (const MkStateException &) {
            ++refused;
        } catch (const std::exception &error) {
            // Records the failure and carries on, so one run lists every file that ends this way.
            ADD_FAILURE() << file.toStdString() << ": " << error.what();
        }
        if (!ours) {
            continue;
        }
        const std::optional<ElementCounts> theirs = xmllintCounts(file);
        // A file that only our parser could read counts as parsed but not as compared.
        if (!theirs) {
            continue;
        }
        ++compared;
        EXPECT_EQ(ours->others, theirs->others) << file.toStdString();
        // The parser adds anonymous tspans for text between a text container's elements.
        EXPECT_GE(ours->tspans, theirs->tspans) << file.toStdString();
    }
    // These floors keep the test from passing when most files are refused or xmllint fails on
    // them, as the loop alone would accept both.
    EXPECT_GT(parsed, 1000);
    EXPECT_GT(compared, 1000);
    std::printf("%d parsed, %d refused, %d compared with xmllint\n", parsed, refused, compared);
}
