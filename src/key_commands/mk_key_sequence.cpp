/*
 * Makes key sequences from key codes, ready strokes or text, writes them back as text and hashes
 * them for the key map's tables. Key codes pass through MkKeyStroke::canonical() and text through
 * MkKeyStroke::parse(), while fromStrokes() takes its strokes unchanged.
 */
#include "key_commands/mk_key_sequence.h"

#include "foundation/mk_text.h"

#include <QHashFunctions>
#include <QStringList>

MkKeySequence MkKeySequence::single(int key)
{
    return MkKeySequence({MkKeyStroke::canonical(key)});
}

MkKeySequence MkKeySequence::modified(int key, bool control, bool shift, bool meta)
{
    // The fourth argument is alt, fixed to false; meta comes after it.
    return MkKeySequence({MkKeyStroke::canonical(key, control, shift, false, meta)});
}

MkKeySequence MkKeySequence::keys(const QList<int> &keys)
{
    QList<MkKeyStroke> strokes;
    strokes.reserve(keys.size());
    for (int key : keys) {
        strokes.append(MkKeyStroke::canonical(key));
    }
    return MkKeySequence(std::move(strokes));
}

MkKeySequence MkKeySequence::fromStrokes(QList<MkKeyStroke> strokes)
{
    return MkKeySequence(std::move(strokes));
}

std::optional<MkKeySequence> MkKeySequence::parse(const QString &text)
{
    QList<MkKeyStroke> strokes;
    // Only the plain space separates strokes; other white space is trimmed off each piece.
    for (const QString &piece : text.split(u' ')) {
        const QString trimmed = mkTrim(piece);
        // Doubled, leading or trailing spaces give empty pieces, so " P  X " still reads as two
        // strokes.
        if (trimmed.isEmpty()) {
            continue;
        }
        const std::optional<MkKeyStroke> stroke = MkKeyStroke::parse(trimmed);
        // One bad stroke rejects the whole text, as a shortened sequence would be a different
        // binding.
        if (!stroke) {
            return std::nullopt;
        }
        strokes.append(*stroke);
    }
    // Empty or blank text gives none, never a sequence of no strokes.
    if (strokes.isEmpty()) {
        return std::nullopt;
    }
    return MkKeySequence(std::move(strokes));
}

QString MkKeySequence::serialize() const
{
    QStringList texts;
    texts.reserve(m_strokes.size());
    for (const MkKeyStroke &stroke : m_strokes) {
        texts.append(stroke.serialize());
    }
    return texts.join(u' ');
}

// Hashes the same strokes that operator== compares, in order, so equal sequences get equal hashes
// for the same seed.
size_t qHash(const MkKeySequence &sequence, size_t seed)
{
    return qHashRange(sequence.strokes().cbegin(), sequence.strokes().cend(), seed);
}
