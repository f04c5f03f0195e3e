/*
 * Gives key tests readable failure output and a controllable keyboard. gtest picks the PrintTo
 * overloads by argument type when it shows a value. A test sets the platform modifiers, builds
 * events that share one rising timestamp counter, and hands them on itself; the normaliser asks
 * for the modifiers through a callback.
 */
#pragma once

#include "foundation/mk_time.h"
#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "key_commands/mk_key_sequence.h"
#include "key_commands/mk_key_sequence_resolution.h"
#include "key_commands/mk_key_stroke.h"

#include <QString>

#include <ostream>

// Included by every test of this library, so gtest prints QString the same way everywhere.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const MkKeyStroke &stroke, std::ostream *out)
{
    *out << stroke.serialize().toStdString();
}

inline void PrintTo(const MkKeySequence &sequence, std::ostream *out)
{
    *out << '"' << sequence.serialize().toStdString() << '"';
}

inline void PrintTo(const MkKeyCommandId &id, std::ostream *out)
{
    *out << toCode(id).toStdString();
}

inline void PrintTo(const MkKeySequenceResolution &resolution, std::ostream *out)
{
    // Indexed by the numeric value of the resolution type, so the words must stay in enumerator
    // order, and a new type needs its word here or the index runs past the end.
    static const char *const types[] = {"none", "pending", "matched"};
    *out << types[static_cast<int>(resolution.type)];
    if (resolution.commandId) {
        *out << ' ' << toCode(*resolution.commandId).toStdString();
    }
    *out << " x" << resolution.repeatCount;
    if (resolution.pendingText) {
        *out << " pending \"" << resolution.pendingText->toStdString() << '"';
    }
    if (resolution.sequenceText) {
        *out << " sequence \"" << resolution.sequenceText->toStdString() << '"';
    }
}

inline void PrintTo(const MkKeyEventModifiers &modifiers, std::ostream *out)
{
    *out << "{control " << modifiers.control << ", shift " << modifiers.shift << ", alt "
         << modifiers.alt << ", meta " << modifiers.meta << '}';
}

// A keyboard for tests: a normaliser whose platform state the test sets, a manual monotonic
// clock, and key events with increasing timestamps.
class MkTestKeyboard
{
public:
    MkKeyEventModifiers platform;
    MkManualClock clock;
    // The callback holds this object's address and reads platform at call time, so later changes
    // to platform are seen, but a copied callback would still read the original keyboard.
    MkKeyEventNormalizer normalizer{[this] { return platform; }};

    MkKeyEvent event(MkKeyEventKind kind, int key, quint32 physicalKey = 0,
                     bool synthesized = false)
    {
        // The counter rises before use: the first event gets 1 and the next 2, whichever helper
        // built them.
        return MkKeyEvent{kind, key, physicalKey, synthesized, ++m_timestamp};
    }
    MkKeyEvent down(int key, quint32 physicalKey = 0)
    {
        return event(MkKeyEventKind::down, key, physicalKey);
    }
    MkKeyEvent up(int key, quint32 physicalKey = 0)
    {
        return event(MkKeyEventKind::up, key, physicalKey);
    }

    // The key-down of a stroke, its modifiers reported by the platform.
    MkKeyEvent strokeDown(const MkKeyStroke &stroke)
    {
        // These modifiers stay reported after the call, until the test sets platform again.
        platform = {stroke.control(), stroke.shift(), stroke.alt(), stroke.meta()};
        return down(stroke.key(), 100);
    }

private:
    quint64 m_timestamp = 0;
};
