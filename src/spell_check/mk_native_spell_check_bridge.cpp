/*
 * Finds the misspelled words of a text and hands out dictionaries, all gated on one engine
 * initialisation. ensureNativeLibraryInitialized starts the engine and sets m_initialized;
 * building, checking and suggesting raise a state error until that flag is set. A build runs on a
 * worker and returns through an outcome shared with the waiting coroutine, while the shared
 * variant keeps the future in a hash so overlapping callers join it. checkSpelling cuts words with
 * the code-point helpers and asks the dictionary about them.
 */
#include "spell_check/mk_native_spell_check_bridge.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

constexpr char32_t kRightSingleQuotationMark = U'\u2019';

bool isApostrophe(char32_t codePoint)
{
    return codePoint == U'\'' || codePoint == kRightSingleQuotationMark;
}

// The caller advances by width, 2 for a surrogate pair and 1 otherwise. A lone surrogate comes
// back as its own value, which is no letter, so the scan steps over it instead of failing. The
// index must lie inside the text.
char32_t codePointAt(const QString &text, qsizetype index, qsizetype *width)
{
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(unit, text[index + 1]);
    }
    *width = 1;
    return unit.unicode();
}

// Every character of every checked text passes here, so ASCII skips the Unicode tables.
bool isLetterCodePoint(char32_t codePoint)
{
    if (codePoint < 0x80) {
        return (codePoint >= U'a' && codePoint <= U'z') || (codePoint >= U'A' && codePoint <= U'Z');
    }
    return QChar::isLetter(codePoint);
}

// Marks may continue a word but not start one: "e" followed by U+0301 stays in one word, while a
// mark after a space is skipped.
bool isWordCodePoint(char32_t codePoint)
{
    return isLetterCodePoint(codePoint) || (codePoint >= 0x80 && QChar::isMark(codePoint));
}

struct BuildOutcome
{
    std::shared_ptr<MkSpellCheckEngineDictionary> dictionary;
    std::exception_ptr error;
};

} // namespace

MkNativeSpellCheckBridge::MkNativeSpellCheckBridge(std::shared_ptr<MkSpellCheckEngine> engine)
    : m_engine(std::move(engine))
{
}

MkNativeSpellCheckBridge &MkNativeSpellCheckBridge::instance()
{
    static MkNativeSpellCheckBridge bridge;
    return bridge;
}

const QString &MkNativeSpellCheckBridge::notInitializedMessage()
{
    static const QString message =
        QStringLiteral("The native spell-check library has not been initialized.");
    return message;
}

QCoro::Task<void> MkNativeSpellCheckBridge::ensureNativeLibraryInitialized()
{
    if (!m_initialization) {
        // Stored before anyone awaits it, so an overlapping caller joins the same outcome.
        const std::shared_ptr<MkSpellCheckEngine> engine = m_engine;
        // The flag is set through a pointer into this object, so the bridge must not be destroyed
        // while the initialisation runs. When initialize raises, the flag stays false.
        bool *const initialized = &m_initialized;
        m_initialization = mkStartShared<void>([engine, initialized]() -> QCoro::Task<void> {
            engine->initialize();
            *initialized = true;
            co_return;
        });
    }
    const QFuture<void> initialization = *m_initialization;
    co_await initialization;
}

void MkNativeSpellCheckBridge::requireInitialized() const
{
    if (!m_initialized) {
        throw MkStateException(notInitializedMessage());
    }
}

QCoro::Task<NativeSpellCheckDictionary>
MkNativeSpellCheckBridge::createSpellCheckDictionary(QString affixPath, QString dictionaryPath)
{
    requireInitialized();
    const std::shared_ptr<MkSpellCheckEngine> engine = m_engine;
    // The outcome travels beside the future, not in it: the awaiter's watcher keeps a copy of
    // the future until a later deleteLater, and with it the result, so a dictionary of tens of
    // megabytes would outlive its last handle. Named before the co_await: with the capturing
    // lambda in the operand, g++ 12 resumed with the outcome empty.
    const auto outcome = std::make_shared<BuildOutcome>();
    const QFuture<void> building = QtConcurrent::run([engine, affixPath, dictionaryPath, outcome] {
        try {
            outcome->dictionary = engine->createDictionary(affixPath, dictionaryPath);
        } catch (...) {
            // Kept as it is and rethrown after the await, so the caller meets the engine's own
            // exception type, not Qt's wrapper for foreign exceptions.
            outcome->error = std::current_exception();
        }
    });
    co_await building;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    // Moving empties the shared outcome, so a copy of it still held by the finished task does not
    // keep the dictionary alive.
    co_return NativeSpellCheckDictionary(std::move(outcome->dictionary));
}

QCoro::Task<NativeSpellCheckDictionary>
MkNativeSpellCheckBridge::sharedSpellCheckDictionary(QString affixPath, QString dictionaryPath)
{
    requireInitialized();
    const QPair<QString, QString> key(affixPath, dictionaryPath);
    auto found = m_sharedDictionaries.find(key);
    if (found == m_sharedDictionaries.end()) {
        const auto build = [this, affixPath,
                            dictionaryPath]() -> QCoro::Task<NativeSpellCheckDictionary> {
            co_return co_await createSpellCheckDictionary(affixPath, dictionaryPath);
        };
        found = m_sharedDictionaries.insert(key, mkStartShared<NativeSpellCheckDictionary>(build));
    }
    // Copied out before suspending: another call may insert into or erase from the hash meanwhile,
    // which invalidates the iterator.
    const QFuture<NativeSpellCheckDictionary> building = *found;
    try {
        co_return co_await building;
    } catch (...) {
        // Only a finished build without a result is dropped, never a newer attempt still running.
        const auto stored = m_sharedDictionaries.constFind(key);
        // Two callers may wait on one failed build. The first to wake erases it and a retry may
        // store a new one; the second then finds an unfinished future under the key and leaves it
        // alone.
        if (stored != m_sharedDictionaries.cend() && stored->isFinished()
            && stored->resultCount() == 0) {
            m_sharedDictionaries.erase(stored);
        }
        throw;
    }
}

QList<NativeSpellCheckRange>
MkNativeSpellCheckBridge::checkSpelling(const NativeSpellCheckDictionary &dictionary,
                                        const QString &text) const
{
    requireInitialized();
    QList<NativeSpellCheckRange> ranges;
    qsizetype index = 0;
    while (index < text.size()) {
        qsizetype width = 0;
        const char32_t first = codePointAt(text, index, &width);
        if (!isLetterCodePoint(first)) {
            index += width;
            continue;
        }
        const qsizetype start = index;
        index += width;
        while (index < text.size()) {
            const char32_t next = codePointAt(text, index, &width);
            if (isWordCodePoint(next)) {
                index += width;
                continue;
            }
            qsizetype afterWidth = 0;
            // An apostrophe is one unit wide, so the next character sits at index + 1. "don't"
            // gives the range [0, 5), whereas the mark closing "dogs'" has no letter after it and
            // stays outside the word.
            if (isApostrophe(next) && index + 1 < text.size()
                && isLetterCodePoint(codePointAt(text, index + 1, &afterWidth))) {
                index += width;
                continue;
            }
            break;
        }
        const qsizetype end = index;
        // "3rd", "x86": letters glued to digits are no words of a dictionary.
        const bool touchesDigit = (start > 0 && text[start - 1].isDigit())
            || (end < text.size() && text[end].isDigit());
        // index already stands past the word, so skipping it cannot stall the loop. In "x86y" both
        // x and y are dropped.
        if (touchesDigit) {
            continue;
        }
        const QStringView word = QStringView(text).mid(start, end - start);
        if (word.contains(QChar(kRightSingleQuotationMark))) {
            // The dictionary spells contractions with the typewriter apostrophe.
            QString checked = word.toString();
            checked.replace(QChar(kRightSingleQuotationMark), QLatin1Char('\''));
            // One unit replaces one unit, so start and end still fit the original text. The range
            // carries the replaced spelling, and its suggestions are asked for that form.
            if (!dictionary.spell(checked)) {
                ranges.append(NativeSpellCheckRange(static_cast<qint32>(start),
                                                    static_cast<qint32>(end), checked, dictionary));
            }
        } else if (!dictionary.spell(word)) {
            ranges.append(NativeSpellCheckRange(static_cast<qint32>(start),
                                                static_cast<qint32>(end), word.toString(),
                                                dictionary));
        }
    }
    return ranges;
}

QStringList MkNativeSpellCheckBridge::suggestSpelling(const NativeSpellCheckDictionary &dictionary,
                                                      const QString &word) const
{
    requireInitialized();
    return dictionary.suggest(word);
}
