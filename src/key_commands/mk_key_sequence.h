#pragma once

#include "key_commands/mk_key_stroke.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Strokes typed one after the other ("G G", "P X"); one or more in every sequence the program
// makes or parses. Sequences key the key map's tables.
class MkKeySequence
{
public:
    static MkKeySequence single(int key);
    // No alt: none of the default bindings uses it.
    static MkKeySequence modified(int key, bool control = false, bool shift = false,
                                  bool meta = false);
    // One stroke per key, in order, without modifiers.
    static MkKeySequence keys(const QList<int> &keys);
    // Strokes as typed, for looking them up.
    static MkKeySequence fromStrokes(QList<MkKeyStroke> strokes);
    // Strokes are separated by spaces ("Ctrl + S" is therefore rejected); none if any is rejected.
    static std::optional<MkKeySequence> parse(const QString &text);

    const QList<MkKeyStroke> &strokes() const { return m_strokes; }
    qsizetype length() const { return m_strokes.size(); }

    // The strokes' texts joined by one space.
    QString serialize() const;

    bool operator==(const MkKeySequence &) const = default;

private:
    explicit MkKeySequence(QList<MkKeyStroke> strokes) : m_strokes(std::move(strokes)) {}

    QList<MkKeyStroke> m_strokes;
};

size_t qHash(const MkKeySequence &sequence, size_t seed = 0);
