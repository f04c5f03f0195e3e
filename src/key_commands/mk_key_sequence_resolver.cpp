/*
 * Collects strokes until they match a bound sequence or can no longer lead to one. resolve() first
 * drops stale state, then tries the key as a digit of the repeat count, then as the next stroke of
 * the pending sequence, and last as the start of a new one. Pending strokes, count, scope and time
 * of the last key are kept between calls and cleared together by reset(), so each keyboard handler
 * needs a resolver of its own.
 */
#include "key_commands/mk_key_sequence_resolver.h"

#include "foundation/mk_time.h"
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_sequence.h"
#include "key_commands/mk_resolved_keymap.h"

#include <algorithm>

MkKeySequenceResolver::MkKeySequenceResolver(bool enableNumericPrefix)
    : MkKeySequenceResolver(enableNumericPrefix, MkClock::system())
{
}

MkKeySequenceResolver::MkKeySequenceResolver(bool enableNumericPrefix, const MkClock &clock)
    : m_enableNumericPrefix(enableNumericPrefix), m_clock(&clock)
{
}

void MkKeySequenceResolver::reset()
{
    m_pendingStrokes.clear();
    m_pendingScope.reset();
    m_lastStrokeMicroseconds.reset();
    m_repeatCount.reset();
}

MkKeySequenceResolution MkKeySequenceResolver::resolve(const MkResolvedKeymap &keymap,
                                                       MkKeyCommandScope scope,
                                                       const MkKeyEvent &event,
                                                       MkKeyEventNormalizer &normalizer)
{
    const qint64 now = m_clock->monotonicMicroseconds();
    // A key exactly one second after the last still continues the sequence; one microsecond more
    // starts afresh. A change of scope does the same, since the strokes were matched against
    // another table.
    if (m_pendingScope != scope || !m_lastStrokeMicroseconds
        || now - *m_lastStrokeMicroseconds > kTimeoutMicroseconds) {
        reset();
    }

    const MkKeyStroke stroke = MkKeyStroke::fromEvent(event, normalizer);

    if (m_enableNumericPrefix && !stroke.hasModifiers()) {
        // A leading 0 is no count; it goes on like any other key.
        const std::optional<int> digit = digitForStroke(stroke);
        // Once a count has begun, 0 is an ordinary digit: 1 then 0 gives 10.
        if (digit && (m_repeatCount || *digit != 0)) {
            // The cap is applied at every digit: 1234 followed by 5 would be 12345 and becomes
            // 9999. The product therefore never exceeds 99999.
            m_repeatCount = std::min(kMaxRepeatCount, m_repeatCount.value_or(0) * 10 + *digit);
            m_lastStrokeMicroseconds = now;
            m_pendingScope = scope;
            // A digit also ends an unfinished sequence: after G, a 3 drops the G and starts the
            // count 3.
            m_pendingStrokes.clear();
            return MkKeySequenceResolution::pending(QString::number(*m_repeatCount));
        }
    }

    QList<MkKeyStroke> candidate = m_pendingStrokes;
    candidate.append(stroke);
    const MkKeySequenceResolution result = resolveStrokes(keymap, scope, candidate);

    // With the default workspace keys, P then O is unbound, so O is tried alone and becomes
    // pending. In the editor view, 3 G J loses its count with the failed G and scrolls one line.
    if (result.type == MkKeySequenceResolutionType::none) {
        // The strokes so far lead nowhere with this key: drop them (and any count) and let the
        // key start afresh.
        reset();
        const QList<MkKeyStroke> alone{stroke};
        const MkKeySequenceResolution single = resolveStrokes(keymap, scope, alone);
        switch (single.type) {
        case MkKeySequenceResolutionType::pending:
            m_lastStrokeMicroseconds = now;
            m_pendingScope = scope;
            m_pendingStrokes = alone;
            return MkKeySequenceResolution::pending(pendingTextForStrokes(alone));
        case MkKeySequenceResolutionType::matched: {
            MkKeySequenceResolution matched = withRepeatCount(single);
            reset();
            return matched;
        }
        case MkKeySequenceResolutionType::none:
            // Also reached when nothing was pending and the first try was already this single
            // stroke.
            return MkKeySequenceResolution::none();
        }
    }

    m_lastStrokeMicroseconds = now;
    m_pendingScope = scope;
    if (result.type == MkKeySequenceResolutionType::matched) {
        // The count must be copied into the result before reset() clears it.
        MkKeySequenceResolution matched = withRepeatCount(result);
        reset();
        return matched;
    }
    m_pendingStrokes = candidate;
    return MkKeySequenceResolution::pending(pendingTextForStrokes(candidate));
}

std::optional<int> MkKeySequenceResolver::digitForStroke(const MkKeyStroke &stroke)
{
    // Keypad digits carry the main-row codes.
    if (stroke.key() >= Qt::Key_0 && stroke.key() <= Qt::Key_9) {
        return stroke.key() - Qt::Key_0;
    }
    return std::nullopt;
}

// The count plays no part in the lookup; it only appears in the text of a match.
MkKeySequenceResolution
MkKeySequenceResolver::resolveStrokes(const MkResolvedKeymap &keymap, MkKeyCommandScope scope,
                                      const QList<MkKeyStroke> &strokes) const
{
    // An exact match wins over a longer sequence that begins with the same strokes.
    if (const std::optional<MkKeyCommandId> command = keymap.resolveSequence(scope, strokes)) {
        return MkKeySequenceResolution::matched(*command, pendingTextForStrokes(strokes));
    }
    if (keymap.hasSequencePrefix(scope, strokes)) {
        // The text is left out here because resolve() adds it once it has stored the pending
        // strokes.
        return MkKeySequenceResolution::pending(std::nullopt);
    }
    return MkKeySequenceResolution::none();
}

QString MkKeySequenceResolver::pendingTextForStrokes(const QList<MkKeyStroke> &strokes) const
{
    // After the count 3, a pending G gives "3 g"; without a count it gives "g".
    const QString sequenceText = MkKeySequence::fromStrokes(strokes).serialize().toLower();
    if (m_repeatCount) {
        return QString::number(*m_repeatCount) + u' ' + sequenceText;
    }
    return sequenceText;
}

MkKeySequenceResolution MkKeySequenceResolver::withRepeatCount(MkKeySequenceResolution result) const
{
    if (result.type != MkKeySequenceResolutionType::matched || !result.commandId) {
        return result;
    }
    // Without a typed count the result keeps its default of 1.
    if (m_repeatCount) {
        result.repeatCount = *m_repeatCount;
    }
    return result;
}
