#include "search/content/mk_markdown_semantic_snapshot.h"

#include "foundation/mk_text.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>

MkMarkdownSemanticSnapshot::MkMarkdownSemanticSnapshot(QString source, qint64 revision,
                                                       std::optional<QList<SrsCard>> cards,
                                                       std::optional<QList<TodoItem>> todos)
    : m_source(std::move(source)),
      m_revision(revision),
      m_sourceFingerprint(fingerprintSource(m_source)),
      m_cards(std::move(cards)),
      m_todos(std::move(todos))
{
}

MkMarkdownSemanticSnapshot::MkMarkdownSemanticSnapshot(KnownFingerprint, QString source,
                                                       qint64 revision, QString sourceFingerprint,
                                                       std::optional<QList<SrsCard>> cards,
                                                       std::optional<QList<TodoItem>> todos)
    : m_source(std::move(source)),
      m_revision(revision),
      m_sourceFingerprint(std::move(sourceFingerprint)),
      m_cards(std::move(cards)),
      m_todos(std::move(todos))
{
}

MkMarkdownSemanticSnapshot MkMarkdownSemanticSnapshot::withFingerprint(
    QString source, qint64 revision, QString sourceFingerprint,
    std::optional<QList<SrsCard>> cards, std::optional<QList<TodoItem>> todos)
{
    return MkMarkdownSemanticSnapshot(KnownFingerprint{}, std::move(source), revision,
                                      std::move(sourceFingerprint), std::move(cards),
                                      std::move(todos));
}

QString MkMarkdownSemanticSnapshot::fingerprintSource(const QString &text)
{
    // Every save hashes the whole note: libcrypto's SHA-256 uses the processor's SHA
    // instructions, several times faster than Qt's portable one. Hashed piece by piece, so a huge
    // note's UTF-8 form is never held whole.
    constexpr qsizetype kPieceUnits = 32 * 1024;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    bool hashed = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    hashed = hashed && mkForEachUtf8Piece(text, kPieceUnits, [&context](QByteArrayView piece) {
        return EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
    });
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    hashed = hashed
        && EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char *>(digest.data()),
                              &length)
               == 1;
    if (!hashed) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        mkForEachUtf8Piece(text, kPieceUnits, [&hash](QByteArrayView piece) {
            hash.addData(piece);
            return true;
        });
        return QString::fromLatin1(hash.result().toHex());
    }
    digest.truncate(length);
    return QString::fromLatin1(digest.toHex());
}

bool MkMarkdownSemanticSnapshot::matchesSource(const QString &text) const
{
    // The fingerprint is the source's own (every constructor takes or computes it from the
    // source), so an equal text has it too and is not hashed again.
    return text == m_source;
}
