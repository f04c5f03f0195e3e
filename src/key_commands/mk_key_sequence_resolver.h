#pragma once

#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_sequence_resolution.h"
#include "key_commands/mk_key_stroke.h"

#include <QList>
#include <QtGlobal>

#include <optional>

class MkClock;
class MkKeyEventNormalizer;
class MkResolvedKeymap;
struct MkKeyEvent;

// Turns one keyboard handler's key-downs into key commands: strokes are collected while they
// begin a bound sequence and arrive within a second of each other. With a numeric prefix, digits
// typed first give a repeat count ("5 j" scrolls five lines). No timer runs: the time-out is
// tested when the next key arrives.
class MkKeySequenceResolver
{
public:
    static constexpr qint64 kTimeoutMicroseconds = 1'000'000;
    // A typed count stops growing here, so no run of digits can overflow it or its users.
    static constexpr qint64 kMaxRepeatCount = 9'999;

    explicit MkKeySequenceResolver(bool enableNumericPrefix = false);
    // The clock must outlive the resolver.
    MkKeySequenceResolver(bool enableNumericPrefix, const MkClock &clock);

    bool enableNumericPrefix() const { return m_enableNumericPrefix; }

    // Once per key-down, never for key-ups or repeats.
    MkKeySequenceResolution resolve(const MkResolvedKeymap &keymap, MkKeyCommandScope scope,
                                    const MkKeyEvent &event, MkKeyEventNormalizer &normalizer);
    // Owners call this when the key map is replaced or they stop interpreting keys for a moment.
    void reset();

private:
    static std::optional<int> digitForStroke(const MkKeyStroke &stroke);
    MkKeySequenceResolution resolveStrokes(const MkResolvedKeymap &keymap, MkKeyCommandScope scope,
                                           const QList<MkKeyStroke> &strokes) const;
    QString pendingTextForStrokes(const QList<MkKeyStroke> &strokes) const;
    MkKeySequenceResolution withRepeatCount(MkKeySequenceResolution result) const;

    bool m_enableNumericPrefix;
    const MkClock *m_clock;
    QList<MkKeyStroke> m_pendingStrokes;
    std::optional<MkKeyCommandScope> m_pendingScope;
    // Monotonic, so a change of the wall clock cannot cut a sequence short or stretch it.
    std::optional<qint64> m_lastStrokeMicroseconds;
    std::optional<qint64> m_repeatCount;
};
