/*
 * Locates, reads and extends dictionary files. Adding a word reads and decodes the file, builds
 * the new bytes and hands them to the replacement together with a check that the file still holds
 * what was read; a refused replacement leads to a fresh read, for a limited number of attempts.
 * Read and format errors are thrown before the replacement is called, so such a file keeps its
 * content.
 */
#include "spell_check/mk_custom_dictionary_store.h"

#include "foundation/mk_exceptions.h"
#include "persistence/mk_app_storage_paths.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// The file's bytes, or none when it does not exist.
std::optional<QByteArray> readDictionaryBytes(const QString &path)
{
    QFile file(path);
    // None is kept apart from empty bytes, so that a file created meanwhile, even an empty one,
    // differs from no file.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the custom dictionary"), path,
                                    file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll does not report a failure in its result, so the error is checked afterwards; a
    // partly read file must not pass for the whole one.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the custom dictionary"), path,
                                    file.errorString());
    }
    return bytes;
}

QSet<QString> decodeDictionaryBytes(const std::optional<QByteArray> &bytes)
{
    return bytes ? MkCustomDictionaryCodec::decode(QString::fromUtf8(*bytes)) : QSet<QString>();
}

// The file's text with the word added: spliced in where the file is in the written form (no
// sort of every word again), else encoded anew from the words (which hold the word already).
QByteArray dictionaryBytesWith(const std::optional<QString> &text, const QSet<QString> &words,
                               const QString &word)
{
    // A file with unsorted lines, Windows line endings or affix flags gives none here and is
    // written anew from the decoded words, without its flags.
    std::optional<QString> grown =
        text ? MkCustomDictionaryCodec::insertIntoEncoded(*text, word) : std::nullopt;
    return (grown ? *grown : MkCustomDictionaryCodec::encode(words)).toUtf8();
}

} // namespace

// An empty function is replaced by the default, so both members can be called without a check.
MkCustomDictionaryStore::MkCustomDictionaryStore(RoamingDataRoot roamingDataRoot, Replace replace)
    : m_roamingDataRoot(roamingDataRoot ? std::move(roamingDataRoot)
                                        : RoamingDataRoot(&MkAppStoragePaths::roamingDataRoot))
    , m_replace(replace ? std::move(replace)
                        : Replace([](QString file, QByteArray bytes,
                                     MkVerifyBeforeReplace verify) -> QCoro::Task<bool> {
                              co_return co_await MkSafeFileOperations::instance().replaceBytes(
                                  std::move(file), std::move(bytes), std::move(verify));
                          }))
{
}

// Only builds the path; neither the folder nor the file need exist yet.
QCoro::Task<QString> MkCustomDictionaryStore::deviceDictionaryFile() const
{
    const QString root = co_await m_roamingDataRoot();
    co_return QDir(root).filePath(QStringLiteral("dictionaries/en_US.dic"));
}

QString MkCustomDictionaryStore::workspaceDictionaryFile(const QString &rootPath)
{
    return QDir(rootPath).filePath(QStringLiteral(".mnemark/dictionaries/en_US.dic"));
}

QCoro::Task<QSet<QString>> MkCustomDictionaryStore::read(QString file) const
{
    co_return decodeDictionaryBytes(readDictionaryBytes(file));
}

QCoro::Task<QSet<QString>> MkCustomDictionaryStore::addWord(QString file, QString word) const
{
    // Checked before any file access, so a refused word leaves the disk untouched.
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
    if (!normalized) {
        throw MkFormatException(QStringLiteral("This word cannot be added to the dictionary."));
    }
    // Say the file holds "cat" and "dog" is being added: if another process writes "cow" first,
    // the check fails, and the second attempt reads both words and writes all three.
    for (int attempt = 0; attempt < kMaximumAddAttempts; ++attempt) {
        const std::optional<QByteArray> before = readDictionaryBytes(file);
        const std::optional<QString> text =
            before ? std::optional<QString>(QString::fromUtf8(*before)) : std::nullopt;
        QSet<QString> words = text ? MkCustomDictionaryCodec::decode(*text) : QSet<QString>();
        if (words.contains(*normalized)) {
            co_return words;
        }
        words.insert(*normalized);
        const QString folder = QFileInfo(file).absolutePath();
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(folder)) {
            throw MkFileSystemException(
                QStringLiteral("Could not create the custom dictionary folder"), folder);
        }
        // The new content lands only over exactly what this attempt read (or over nothing).
        MkVerifyBeforeReplace unchanged = [file, before]() -> QCoro::Task<bool> {
            co_return readDictionaryBytes(file) == before;
        };
        const bool replaced =
            co_await m_replace(file, dictionaryBytesWith(text, words, *normalized), std::move(unchanged));
        // False asks for another attempt; an exception from the replacement goes straight to the
        // caller.
        if (replaced) {
            co_return words;
        }
    }
    throw MkFileSystemException(
        QStringLiteral("The custom dictionary kept changing while it was being saved."), file);
}
