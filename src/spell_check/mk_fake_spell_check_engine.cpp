/*
 * Answers spelling and suggestion queries from tables in memory. Creating a dictionary reads its
 * word list from the file and hands it the suggestions as they are at that time, so later changes
 * reach only dictionaries created afterwards. The engine and its dictionaries share one block of
 * atomic counters through a shared pointer, so a dictionary may outlive the engine and still count
 * its own end.
 */
#include "spell_check/mk_fake_spell_check_engine.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QSet>

namespace {

class MkFakeDictionary : public MkSpellCheckEngineDictionary
{
public:
    MkFakeDictionary(QSet<QString> words, QHash<QString, QStringList> suggestions,
                     std::shared_ptr<MkFakeSpellCheckEngine::Counts> counts)
        : m_words(std::move(words)), m_suggestions(std::move(suggestions)),
          m_counts(std::move(counts))
    {
        ++m_counts->liveDictionaries;
    }

    ~MkFakeDictionary() override { --m_counts->liveDictionaries; }

    // A default copy would not be counted when made but would be when destroyed, throwing
    // liveDictionaries off.
    MkFakeDictionary(const MkFakeDictionary &) = delete;
    MkFakeDictionary &operator=(const MkFakeDictionary &) = delete;

    bool spell(QStringView word) override
    {
        ++m_counts->spellCalls;
        // An exact match: "Cat" is not found through "cat".
        return m_words.contains(word.toString());
    }

    QStringList suggest(const QString &word) override
    {
        ++m_counts->suggestCalls;
        // A word without an entry gives an empty list.
        return m_suggestions.value(word);
    }

private:
    QSet<QString> m_words;
    QHash<QString, QStringList> m_suggestions;
    std::shared_ptr<MkFakeSpellCheckEngine::Counts> m_counts;
};

} // namespace

void MkFakeSpellCheckEngine::setSuggestions(const QString &word, const QStringList &suggestions)
{
    m_suggestions.insert(word, suggestions);
}

void MkFakeSpellCheckEngine::initialize()
{
    // Counted before the possible throw, so failed starts show up too.
    ++m_counts->initializations;
    if (m_failInitialization) {
        throw MkStateException(QStringLiteral("The fake spell-check engine failed to start."));
    }
}

std::unique_ptr<MkSpellCheckEngineDictionary>
MkFakeSpellCheckEngine::createDictionary(const QString &, const QString &dictionaryPath) const
{
    // Counts attempts, including those whose file cannot be opened; liveDictionaries rises only
    // once a dictionary exists.
    ++m_counts->dictionaries;
    QFile file(dictionaryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFormatException(QStringLiteral("The fake dictionary could not be read."));
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QSet<QString> words;
    // Starts at 1 to skip the count line, which is not compared with the entries.
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QString word = lines[index].section(QLatin1Char('/'), 0, 0).trimmed();
        if (!word.isEmpty()) {
            words.insert(word);
        }
    }
    return std::make_unique<MkFakeDictionary>(std::move(words), m_suggestions, m_counts);
}
