// Adding a word to a 10,000-word custom dictionary (read, decode, encode and the verified
// crash-safe replacement) against MkSafeFileOperations::replaceString of the same bytes. Each
// round adds a new word to a fresh copy of the file. Prints milliseconds per call and the ratio,
// both measured in this run (goal: at most 2).
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "spell_check/mk_custom_dictionary_codec.h"
#include "spell_check/mk_custom_dictionary_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWordCount = 10'000;
constexpr int kRounds = 15;

// Distinct words of letters only: the index written in base 26 ("b", "c", ..., "ba", ...),
// after a fixed stem so that their lengths are like real words.
QString dictionaryBenchWord(int index)
{
    QString suffix;
    do {
        suffix.prepend(QChar(u'a' + index % 26));
        index /= 26;
    } while (index > 0);
    return QStringLiteral("word") + suffix;
}

void writeDictionaryBenchFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    file.write(text.toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("dictionaries/en_US.dic"));
    QDir().mkpath(folder.filePath(QStringLiteral("dictionaries")));
    QStringList words;
    for (int index = 0; index < kWordCount; ++index) {
        words.append(dictionaryBenchWord(index));
    }
    const QString original = MkCustomDictionaryCodec::encode(words);
    const MkCustomDictionaryStore store;
    const MkSafeFileOperations &files = MkSafeFileOperations::instance();

    double bestAdd = 1e300;
    double bestReplace = 1e300;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        const QString added = QStringLiteral("zzadded") + dictionaryBenchWord(round);
        writeDictionaryBenchFile(file, original);
        timer.start();
        const QSet<QString> result = mkWaitFor(store.addWord(file, added));
        bestAdd = std::min(bestAdd, timer.nsecsElapsed() / 1e6);
        if (result.size() != kWordCount + 1) {
            std::fprintf(stderr, "addWord gave %lld words\n", static_cast<long long>(result.size()));
            return 1;
        }
        // The baseline writes the bytes that the add wrote, over the same original.
        QStringList grown = words;
        grown.append(added);
        const QString text = MkCustomDictionaryCodec::encode(grown);
        writeDictionaryBenchFile(file, original);
        timer.start();
        if (!mkWaitFor(files.replaceString(file, text))) {
            std::fprintf(stderr, "replaceString refused\n");
            return 1;
        }
        bestReplace = std::min(bestReplace, timer.nsecsElapsed() / 1e6);
    }
    std::printf("custom dictionary of %d words, best of %d rounds\n", kWordCount, kRounds);
    std::printf("  addWord:        %8.3f ms\n", bestAdd);
    std::printf("  replaceString:  %8.3f ms\n", bestReplace);
    std::printf("  ratio:          %8.2f (goal <= 2)\n", bestAdd / bestReplace);
    return 0;
}
