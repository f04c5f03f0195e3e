/*
 * Writes Markdown into one growing byte array, with the text drawn from a seeded random stream.
 * The entry point makes a fresh writer, which picks the shape and then adds whole blocks, or
 * pieces of one long line, until a limit is reached. Blocks are built from inline pieces, and
 * those from words. Every random choice moves the same stream on, so adding, dropping or
 * reordering one changes the rest of the note for a given seed. Blocks end without a line end,
 * since the main loop puts the blank lines between them.
 */
#include "bench/support/mk_huge_note.h"

#include "bench/support/mk_bench_random.h"

#include <array>
#include <stdexcept>

namespace {

constexpr std::array kWords{
    "the",    "of",     "and",     "to",     "in",     "is",      "it",     "that",   "for",
    "on",     "as",     "with",    "was",    "at",     "by",      "an",     "be",     "this",
    "from",   "or",     "are",     "not",    "but",    "we",      "can",    "all",    "one",
    "note",   "cell",   "model",   "energy", "force",  "theory",  "memory", "review", "study",
    "card",   "field",  "wave",    "rate",   "value",  "system",  "signal", "proof",  "graph",
    "ratio",  "layer",  "enzyme",  "atom",   "river",  "market",  "law",    "state",  "speed",
    "mass",   "light",  "heat",    "time",   "space",  "data",    "set",    "map",    "key",
    "prime",  "lemma",  "vector",  "matrix", "limit",  "series",  "tissue", "gene",   "acid",
    "basic",  "simple", "quick",   "large",  "small",  "early",   "later",  "often",  "always",
    "never",  "each",   "every",   "most",   "first",  "second",  "third",  "last",   "next",
    "café",   "naïve",  "über",    "façade", "déjà",   "résumé",  "zoë",    "smörgås"};

// The first words of kWords are the short ones.
constexpr quint64 kShortWords = 27;
// In percent: rolls 0 to 87 take a short word, the other twelve take one from the whole table,
// short ones included.
constexpr quint64 kShortWordShare = 88;

// The empty entry gives a fence with no language.
constexpr std::array kLanguages{"", "cpp", "python", "js", "sql", "bash", "json"};

class NoteWriter
{
public:
    explicit NoteWriter(quint64 seed) : m_random(seed) {}

    QByteArray write(const MkHugeNoteOptions &options)
    {
        // A limit of zero or less counts as off, so with both off the loops below would never end.
        if (options.blocks <= 0 && options.bytes <= 0) {
            throw std::invalid_argument("a huge note needs a block count or a size");
        }
        if (options.bytes > 0) {
            // The extra room is for the last block, which starts below the size and may end past
            // it.
            m_out.reserve(options.bytes + 4096);
        }
        if (options.shape == MkHugeNoteShape::LongLine) {
            return longLine(options);
        }
        const bool tables = options.shape == MkHugeNoteShape::Tables;
        qsizetype written = 0;
        // Limits are checked between blocks, so no block is cut short, and with both set the first
        // one reached ends the note.
        while ((options.blocks <= 0 || written < options.blocks)
               && (options.bytes <= 0 || m_out.size() < options.bytes)) {
            if (written > 0) {
                m_out.append("\n\n");
            }
            if (tables) {
                tableShapeBlock(written);
            } else if (written == 2) {
                // It counts as a block but draws nothing from the stream; a note limited to two
                // blocks has none.
                m_out.append("[TOC]");
            } else {
                block(written);
            }
            ++written;
        }
        m_out.append('\n');
        return m_out;
    }

private:
    // Words on one line until the size or the word count (a block limit counts words) is reached.
    QByteArray longLine(const MkHugeNoteOptions &options)
    {
        qsizetype count = 0;
        while ((options.blocks <= 0 || count < options.blocks)
               && (options.bytes <= 0 || m_out.size() < options.bytes)) {
            if (count > 0) {
                m_out.append(' ');
            }
            // One piece at a time, so that the size is checked after each; a bold run of three
            // words still counts as one.
            inlineText(1, false);
            ++count;
        }
        m_out.append('\n');
        return m_out;
    }

    void tableShapeBlock(qsizetype index)
    {
        if (index == 0) {
            heading(1);
        } else if (index == 1) {
            paragraph();
        } else {
            // The heading and the intro take indexes 0 and 1, so the first table, at index 2, gets
            // number 1.
            itemTable(index - 1);
        }
    }

    // A header, a delimiter row with every alignment and 40 rows of 5 cells with inline markup.
    void itemTable(qsizetype number)
    {
        m_out.append("| item | count | notes | date | done |\n");
        m_out.append("| --- | ---: | :--- | :---: | --- |");
        for (int row = 1; row <= 40; ++row) {
            m_out.append("\n| item ");
            m_out.append(QByteArray::number(number));
            m_out.append('-');
            m_out.append(QByteArray::number(row));
            m_out.append(" | ");
            m_out.append(QByteArray::number(m_random.between(0, 99)));
            m_out.append(" | some *");
            word();
            m_out.append("* `");
            word();
            m_out.append("` | 2026-");
            // Months from 10 to 12 and days from 10 to 28 have two digits without padding, and all
            // these dates exist.
            m_out.append(QByteArray::number(m_random.between(10, 12)));
            m_out.append('-');
            m_out.append(QByteArray::number(m_random.between(10, 28)));
            m_out.append(m_random.chance(50) ? " | [x] |" : " | [ ] |");
        }
    }

    void block(qsizetype index)
    {
        if (index == 0) {
            heading(1);
            return;
        }
        // Of 100 rolls, 8 give a heading, 52 a paragraph, 15 a list, 8 code, 7 a table, 7 a quote
        // and 3 a rule.
        const int roll = m_random.between(1, 100);
        if (roll <= 8) {
            heading(m_random.between(1, 3));
        } else if (roll <= 60) {
            paragraph();
        } else if (roll <= 75) {
            list();
        } else if (roll <= 83) {
            codeBlock();
        } else if (roll <= 90) {
            table();
        } else if (roll <= 97) {
            quote();
        } else {
            // The blank line before it matters: right under a paragraph, the dashes would turn
            // that text into a heading.
            m_out.append("---");
        }
    }

    // Short function words come up more often, as in prose.
    void word()
    {
        const quint64 roll = m_random.next();
        // One draw makes both choices: the last two digits pick the set, the rest the word. For
        // 12345, 45 is below 88, so 123 % 27 = 15 gives "an".
        const quint64 choices = roll % 100 < kShortWordShare ? kShortWords : kWords.size();
        m_out.append(kWords[(roll / 100) % choices]);
    }

    void words(int count)
    {
        for (int index = 0; index < count; ++index) {
            if (index > 0) {
                m_out.append(' ');
            }
            word();
        }
    }

    // Words with now and then bold, inline code or a link; an image when `images` is set.
    void inlineText(int count, bool images)
    {
        for (int index = 0; index < count; ++index) {
            if (index > 0) {
                m_out.append(' ');
            }
            // In a thousand pieces about 40 are bold, 20 are code, 15 are links and, where
            // allowed, 2 are images. With images off, rolls 76 and 77 fall through to a plain
            // word.
            const int roll = m_random.between(1, 1000);
            if (roll <= 40) {
                m_out.append("**");
                words(m_random.between(1, 3));
                m_out.append("**");
            } else if (roll <= 60) {
                m_out.append('`');
                word();
                m_out.append("()`");
            } else if (roll <= 75) {
                m_out.append('[');
                words(m_random.between(1, 3));
                m_out.append("](https://example.org/");
                word();
                m_out.append('/');
                m_out.append(QByteArray::number(m_random.between(1, 9999)));
                m_out.append(')');
            } else if (images && roll <= 77) {
                m_out.append("![");
                word();
                m_out.append("](img/figure-");
                m_out.append(QByteArray::number(m_random.between(1, 500)));
                m_out.append(".png#width=");
                m_out.append(QByteArray::number(m_random.between(10, 60) * 10));
                m_out.append(')');
            } else {
                word();
            }
        }
    }

    void heading(int level)
    {
        m_out.append(QByteArray(level, '#'));
        m_out.append(' ');
        words(m_random.between(2, 7));
    }

    void paragraph() { inlineText(m_random.between(40, 150), true); }

    void list()
    {
        // Drawn once for the whole list, since a change between bullets and numbers would start a
        // new list.
        const int kind = m_random.between(1, 3); // bullets, numbers, tasks
        const int items = m_random.between(3, 8);
        for (int item = 0; item < items; ++item) {
            if (item > 0) {
                m_out.append('\n');
            }
            if (kind == 2) {
                m_out.append(QByteArray::number(item + 1));
                m_out.append(". ");
            } else if (kind == 3) {
                m_out.append(m_random.chance(40) ? "- [x] " : "- [ ] ");
            } else {
                m_out.append("- ");
            }
            inlineText(m_random.between(5, 20), false);
        }
    }

    void codeBlock()
    {
        m_out.append("```");
        m_out.append(kLanguages[m_random.next() % kLanguages.size()]);
        const int lines = m_random.between(5, 25);
        for (int line = 0; line < lines; ++line) {
            m_out.append('\n');
            m_out.append(QByteArray(2 * m_random.between(0, 3), ' '));
            word();
            m_out.append(" = ");
            word();
            m_out.append('(');
            m_out.append(QByteArray::number(m_random.between(0, 999)));
            m_out.append(");");
        }
        m_out.append("\n```");
    }

    void table()
    {
        const int columns = m_random.between(2, 5);
        const int rows = m_random.between(3, 10);
        // No piece holds a pipe, so each row keeps its number of cells.
        auto row = [&](bool header) {
            m_out.append('|');
            for (int column = 0; column < columns; ++column) {
                m_out.append(' ');
                if (header) {
                    word();
                } else {
                    inlineText(m_random.between(1, 3), false);
                }
                m_out.append(" |");
            }
        };
        row(true);
        m_out.append("\n|");
        // The delimiter row needs as many cells as the header, or Markdown would not read a table
        // here.
        for (int column = 0; column < columns; ++column) {
            m_out.append(column == 0 ? " :--- |" : " --- |");
        }
        for (int index = 0; index < rows; ++index) {
            m_out.append('\n');
            row(false);
        }
    }

    void quote()
    {
        const int lines = m_random.between(1, 3);
        for (int line = 0; line < lines; ++line) {
            if (line > 0) {
                m_out.append('\n');
            }
            // Each line has its own marker and no blank line comes between, so the lines stay one
            // quote.
            m_out.append("> ");
            inlineText(m_random.between(10, 40), false);
        }
    }

    // No statement draws twice; two draws among one call's arguments would run in an order the
    // compiler chooses, and machines could then differ.
    MkBenchRandom m_random;
    QByteArray m_out;
};

} // namespace

QByteArray mkGenerateHugeNote(const MkHugeNoteOptions &options)
{
    return NoteWriter(options.seed).write(options);
}
