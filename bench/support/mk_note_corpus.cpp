/*
 * Builds an in-memory corpus of Markdown notes from a seed and, as a separate step, writes it
 * below a folder. mkGenerateNoteCorpus chooses a folder, a name and a target size per note, then
 * has noteMarkdown append blocks whose text comes from sentence. One generator is passed by
 * reference through all of these, so adding, removing or moving a draw changes what follows it.
 * mkWriteNoteCorpus creates the folders first, because opening a file does not create its folder.
 */
#include "bench/support/mk_note_corpus.h"

#include "bench/support/mk_bench_random.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

const QStringList kCommonWords = {
    "the", "a", "of", "and", "to", "in", "for", "with", "on", "is", "project", "plan", "notes",
    "meeting", "review", "budget", "team", "week", "idea", "draft", "list", "task", "goal",
    "design", "report", "data", "client", "release", "schedule", "summary", "question", "answer",
    "reading", "book", "chapter", "health", "garden", "travel", "recipe", "kitchen", "music",
    "practice", "study", "lecture", "paper", "research", "method", "result", "analysis", "model",
    "system", "process", "feature", "issue", "test", "change", "update", "version", "archive",
    "planning", "platform", "player", "please", "plenty", "plot", "plug", "pleasant", "place",
    "today", "tomorrow", "morning", "evening", "weekly", "monthly", "quarter", "year", "office",
    "home", "call", "send", "write", "read", "check", "follow", "open", "close", "start", "finish",
};
// Words with inner punctuation: FTS5 indexes their parts.
const QStringList kPunctuatedWords = {"e-mail", "follow-up", "co-worker", "re-read", "to-do",
                                      "check-in", "long-term", "2024-05-01"};
// Each rare word lands in about one note of 1,000.
const QStringList kRareWords = {"quokka", "zygomorphic", "ptarmigan", "obelisk"};

// Each parent must be listed, and before its children: corpus.folders takes its order from here,
// and a folder missing from this list is dropped.
const QStringList kFolders = {
    "Projects",        "Projects/2024",       "Projects/2024/Website", "Projects/2025",
    "Areas",           "Areas/Health",        "Areas/Finance",         "Areas/Home",
    "Archive",         "Archive/2023",        "Archive/2023/Q1",       "Archive/2023/Q2",
    "Reading",         "Reading/Books",       "Reading/Papers",        "Inbox",
    "Courses",         "Courses/Biology",     "Courses/Biology/Week 3", "Journal",
};

// The count must be at least 1, because text[0] needs a character; the smallest one passed here is
// 1, for a "##" heading.
QString sentence(MkBenchRandom &random, int words)
{
    QStringList parts;
    for (int index = 0; index < words; ++index) {
        if (random.chance(3)) {
            parts.append(random.pick(kPunctuatedWords));
        } else if (random.below(200'000) == 0) {
            // One draw in 200,000, then one of four words. An average note of about 4,900 bytes
            // has roughly 800 words, so a given rare word is expected 800 / 200,000 / 4 = 0.001
            // times per note.
            parts.append(random.pick(kRareWords));
        } else {
            parts.append(random.pick(kCommonWords));
        }
    }
    QString text = parts.join(u' ');
    text[0] = text[0].toUpper();
    return text + u'.';
}

QString noteMarkdown(MkBenchRandom &random, qsizetype targetBytes, qsizetype number)
{
    QString markdown = QStringLiteral("# ") + sentence(random, 2 + int(random.below(4)));
    // Drops the full stop that sentence() adds, since this is a heading.
    markdown.chop(1);
    markdown += QStringLiteral("\n\n");
    int cards = int(random.below(6));
    int cardNumber = 0;
    // size() counts UTF-16 units, which equal UTF-8 bytes here because the word lists and the
    // markup are ASCII.
    while (markdown.size() < targetBytes) {
        switch (random.below(8)) {
        case 0:
            markdown += QStringLiteral("## ") + sentence(random, 1 + int(random.below(4)));
            markdown.chop(1);
            markdown += QStringLiteral("\n\n");
            break;
        case 1:
            for (qsizetype item = 0, items = 2 + random.below(4); item < items; ++item) {
                markdown += QStringLiteral("- ") + sentence(random, 3 + int(random.below(6)))
                          + u'\n';
            }
            markdown += u'\n';
            break;
        case 2:
            markdown += QStringLiteral("| Item | Owner | State |\n| --- | --- | --- |\n");
            for (qsizetype row = 0, rows = 1 + random.below(4); row < rows; ++row) {
                markdown += QStringLiteral("| %1 | %2 | %3 |\n")
                                .arg(random.pick(kCommonWords), random.pick(kCommonWords),
                                     random.pick(kCommonWords));
            }
            markdown += u'\n';
            break;
        case 3:
            if (cards > 0) {
                --cards;
                // Card 0 of note 12 gets the id "n12c0"; the note number keeps ids distinct across
                // the corpus.
                markdown += QStringLiteral("[%1](mk:card:id=n%2c%3)\n%4\n\n")
                                .arg(sentence(random, 4), QString::number(number),
                                     QString::number(cardNumber++), sentence(random, 6));
                break;
            }
            [[fallthrough]];
        case 4:
            markdown += QStringLiteral("- [%1](mk:todo)\n\n").arg(sentence(random, 3));
            break;
        default:
            markdown += sentence(random, 12 + int(random.below(30))) + u' '
                      + sentence(random, 8 + int(random.below(20))) + QStringLiteral("\n\n");
            break;
        }
    }
    return markdown;
}

} // namespace

MkNoteCorpus mkGenerateNoteCorpus(const MkNoteCorpusOptions &options)
{
    MkBenchRandom random(options.seed);
    MkNoteCorpus corpus;
    QSet<QString> usedFolders;
    for (qsizetype number = 0; number < options.notes; ++number) {
        const QString folder = random.chance(10) ? QString() : random.pick(kFolders);
        // The number keeps paths distinct when the same words are drawn again. It is padded to
        // five digits, as in "plan-team-00042.md".
        QString name = random.pick(kCommonWords) + u'-' + random.pick(kCommonWords)
                     + QStringLiteral("-%1.md").arg(number, 5, 10, QChar(u'0'));
        const QString path = folder.isEmpty() ? name : folder + u'/' + name;
        // Marks the folder and its ancestors: "Projects/2024/Website" also adds "Projects/2024"
        // and "Projects". A note in the root skips the loop.
        for (QString parent = folder; !parent.isEmpty();
             parent = parent.contains(u'/') ? parent.left(parent.lastIndexOf(u'/')) : QString()) {
            usedFolders.insert(parent);
        }
        // The last block may overshoot by a few hundred bytes; 8 KB stays the ceiling.
        const qsizetype targetBytes = 2048 + random.below(5632);
        corpus.notes.append({path, noteMarkdown(random, targetBytes, number)});
    }
    for (const QString &folder : kFolders) {
        if (usedFolders.contains(folder)) {
            corpus.folders.append(folder);
        }
    }
    return corpus;
}

bool mkWriteNoteCorpus(const MkNoteCorpus &corpus, const QString &root)
{
    QDir base(root);
    for (const QString &folder : corpus.folders) {
        // mkpath also succeeds for a folder that exists. It creates root on the way, so a corpus
        // without folders needs a root that is already there.
        if (!base.mkpath(folder)) {
            return false;
        }
    }
    for (const MkGeneratedNote &note : corpus.notes) {
        QFile file(base.filePath(note.relativePath));
        const QByteArray bytes = note.markdown.toUtf8();
        // WriteOnly empties an existing file, so a repeated run replaces notes of the same path.
        // The first failure returns and leaves the earlier files in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return false;
        }
    }
    return true;
}
