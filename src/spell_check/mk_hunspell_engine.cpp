#include "spell_check/mk_hunspell_engine.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell.hxx>

#include <string>

namespace {

// The first line of a Hunspell dictionary file is its approximate word count; Hunspell itself
// accepts anything, so a text without it is refused here rather than giving an empty checker.
bool hasWordCountHeader(const QString &dictionaryPath)
{
    QFile file(dictionaryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool isNumber = false;
    QString::fromUtf8(file.readLine()).trimmed().toLongLong(&isNumber);
    return isNumber;
}

class MkHunspellDictionary : public MkSpellCheckEngineDictionary
{
public:
    MkHunspellDictionary(const QByteArray &affixPath, const QByteArray &dictionaryPath)
        : m_hunspell(affixPath.constData(), dictionaryPath.constData())
    {
        const QByteArray encoding = QByteArray::fromStdString(m_hunspell.get_dict_encoding());
        const auto known = QStringConverter::encodingForName(encoding.constData());
        m_encoding = known.value_or(QStringConverter::Utf8);
        // Hunspell names Latin-1 "ISO8859-1", which Qt does not know.
        if (!known && encoding.toUpper().replace('-', "").startsWith("ISO88591")) {
            m_encoding = QStringConverter::Latin1;
        }
    }

    bool spell(QStringView word) override
    {
        return encodeInto(word, m_buffer) && m_hunspell.spell(m_buffer);
    }

    QStringList suggest(const QString &word) override
    {
        std::string encoded;
        if (!encodeInto(word, encoded)) {
            return {};
        }
        QStringList suggestions;
        for (const std::string &suggestion : m_hunspell.suggest(encoded)) {
            QStringDecoder decoder(m_encoding);
            suggestions.append(decoder(QByteArrayView(suggestion.data(),
                                                      static_cast<qsizetype>(suggestion.size()))));
        }
        return suggestions;
    }

private:
    // False when the word has characters that the dictionary's encoding cannot hold: such a
    // word cannot be in it. Checking runs once per word of every checked text, so the common
    // ASCII word is copied straight into a reused buffer.
    bool encodeInto(QStringView word, std::string &out) const
    {
        out.resize(static_cast<size_t>(word.size()));
        for (qsizetype index = 0; index < word.size(); ++index) {
            const char16_t unit = word[index].unicode();
            if (unit >= 0x80) {
                return encodeWithConverter(word, out);
            }
            out[static_cast<size_t>(index)] = static_cast<char>(unit);
        }
        return true;
    }

    bool encodeWithConverter(QStringView word, std::string &out) const
    {
        QStringEncoder encoder(m_encoding, QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder(word);
        if (encoder.hasError()) {
            return false;
        }
        out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        return true;
    }

    Hunspell m_hunspell;
    QStringConverter::Encoding m_encoding = QStringConverter::Utf8;
    std::string m_buffer;
};

} // namespace

void MkHunspellEngine::initialize()
{
    // Linked, not loaded: there is no library to find and nothing out of step.
}

std::unique_ptr<MkSpellCheckEngineDictionary>
MkHunspellEngine::createDictionary(const QString &affixPath, const QString &dictionaryPath) const
{
    if (!QFile::exists(affixPath) || !hasWordCountHeader(dictionaryPath)) {
        throw MkFormatException(QStringLiteral("The Hunspell affix or dictionary text is invalid."));
    }
    return std::make_unique<MkHunspellDictionary>(QFile::encodeName(affixPath),
                                                  QFile::encodeName(dictionaryPath));
}

std::shared_ptr<MkSpellCheckEngine> MkSpellCheckEngine::hunspell()
{
    static const auto engine = std::make_shared<MkHunspellEngine>();
    return engine;
}
