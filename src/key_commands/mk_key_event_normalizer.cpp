/*
 * Decides which modifiers count as held for an event by joining three sources: the platform's
 * keyboard state, the modifier families recorded as down, and a family just released whose
 * physical key the event uses again. modifiersFor() works out the released part first, then
 * records the event, then joins the sources. The record depends on history, so events have to come
 * in the order they happened.
 */
#include "key_commands/mk_key_event_normalizer.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <utility>

MkKeyEventModifiers MkKeyEventModifiers::fromQt(Qt::KeyboardModifiers modifiers)
{
    return {modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
            modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)};
}

MkKeyEventNormalizer::MkKeyEventNormalizer() : MkKeyEventNormalizer(&queryPlatformModifiers)
{
}

MkKeyEventNormalizer::MkKeyEventNormalizer(PlatformModifiers platformModifiers)
    : m_platformModifiers(std::move(platformModifiers))
{
}

MkKeyEventModifiers MkKeyEventNormalizer::queryPlatformModifiers()
{
    // The platform integration exists only under a QGuiApplication.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        // All flags false, so the recorded keys alone decide.
        return {};
    }
    return MkKeyEventModifiers::fromQt(QGuiApplication::queryKeyboardModifiers());
}

MkKeyEventModifiers MkKeyEventNormalizer::modifiersFor(const MkKeyEvent &event)
{
    // Computed before recording, so a modifier's own release does not count yet.
    const FamilySet released = releasedModifiersFor(event);
    // Recording comes before the flags are read, so a press of Ctrl itself already reports
    // control.
    observe(event);
    return currentModifiers(released);
}

void MkKeyEventNormalizer::observe(const MkKeyEvent &event)
{
    const std::optional<ModifierFamily> family = modifierFamily(event.logicalKey);
    if (!family) {
        return;
    }
    const auto index = static_cast<std::size_t>(*family);
    switch (event.kind) {
    case MkKeyEventKind::down:
        // A synthesised press says nothing about what the user holds.
        if (event.synthesized) {
            return;
        }
        m_pressedFamilies[index] = true;
        // Scan code 0 is stored as none; otherwise two unknown keys would pass for the same key in
        // releasedModifiersFor().
        m_pressedKeys[index] =
            event.physicalKey != 0 ? std::optional<quint32>(event.physicalKey) : std::nullopt;
        // The modifier is down again, so its earlier release must not carry over to a later key.
        m_releasedKeys[index].reset();
        return;
    case MkKeyEventKind::up:
        // A family has one flag for both sides: releasing one Shift clears it even if the other is
        // down, and then only the platform state still reports shift.
        m_pressedFamilies[index] = false;
        if (m_pressedKeys[index]) {
            // The key remembered is the one from the press. A release without a recorded press or
            // with an unknown code leaves nothing to carry over.
            m_releasedKeys[index] = m_pressedKeys[index];
            m_pressedKeys[index].reset();
        }
        return;
    case MkKeyEventKind::repeat:
        return;
    }
}

void MkKeyEventNormalizer::reset()
{
    m_pressedFamilies = {};
    m_pressedKeys = {};
    m_releasedKeys = {};
    m_lastEvent.reset();
    m_lastReleased = {};
}

std::optional<MkKeyEventNormalizer::ModifierFamily>
MkKeyEventNormalizer::modifierFamily(int logicalKey)
{
    // Qt gives both sides of a modifier the same code; on X11 the Windows keys are the Super keys.
    switch (logicalKey) {
    case Qt::Key_Control:
        return ModifierFamily::control;
    case Qt::Key_Shift:
        return ModifierFamily::shift;
    case Qt::Key_Alt:
        return ModifierFamily::alt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierFamily::meta;
    default:
        return std::nullopt;
    }
}

MkKeyEventNormalizer::FamilySet MkKeyEventNormalizer::releasedModifiersFor(const MkKeyEvent &event)
{
    // Modifier events leave the released keys alone, so pressing Shift after releasing Ctrl does
    // not use up the Ctrl release.
    if (modifierFamily(event.logicalKey)) {
        return {};
    }
    // Several handlers ask about one event; only the first may clear the released keys.
    if (m_lastEvent && *m_lastEvent == event) {
        return m_lastReleased;
    }
    FamilySet released{};
    if (event.kind == MkKeyEventKind::down && event.physicalKey != 0) {
        for (std::size_t index = 0; index < kFamilyCount; ++index) {
            // An empty optional never equals a value, so families without a released key stay
            // false. If Ctrl went down and up on scan code 37 and a non-modifier key now goes down
            // on 37, control is true for that event.
            released[index] = m_releasedKeys[index] == event.physicalKey;
        }
    }
    // Cleared for every new non-modifier event, matching or not, so the carry-over lasts for one
    // event at most.
    m_releasedKeys = {};
    m_lastEvent = event;
    m_lastReleased = released;
    return released;
}

MkKeyEventModifiers MkKeyEventNormalizer::currentModifiers(const FamilySet &released) const
{
    // An empty function is allowed and counts as no modifiers from the platform.
    const MkKeyEventModifiers platform =
        m_platformModifiers ? m_platformModifiers() : MkKeyEventModifiers{};
    const auto held = [&](ModifierFamily family) {
        const auto index = static_cast<std::size_t>(family);
        return m_pressedFamilies[index] || released[index];
    };
    return {platform.control || held(ModifierFamily::control),
            platform.shift || held(ModifierFamily::shift),
            platform.alt || held(ModifierFamily::alt), platform.meta || held(ModifierFamily::meta)};
}
