#include "search/content/mk_markdown_semantic_snapshot.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

TEST(MkMarkdownSemanticSnapshotTest, FingerprintIsTheSha256OfTheWholeUtf8Text)
{
    // Longer than one hashed piece, with a surrogate pair across the first piece boundary and a
    // lone surrogate, which UTF-8 writes as "?".
    QString text(32 * 1024 - 1, u'a');
    text += QString::fromUtf16(u"\U0001F600") + QStringLiteral("\u00E4 end") + QChar(0xD800);
    text += QString(70 * 1024, u'\u4E2D');
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(MkMarkdownSemanticSnapshot::fingerprintSource(text), expected);
    EXPECT_EQ(MkMarkdownSemanticSnapshot::fingerprintSource(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    const MkMarkdownSemanticSnapshot snapshot(text, 3);
    EXPECT_EQ(snapshot.sourceFingerprint(), expected);
    EXPECT_TRUE(snapshot.matchesSource(text));
    EXPECT_FALSE(snapshot.matchesSource(text + u'x'));
    EXPECT_FALSE(snapshot.matchesSource(QString()));
}
