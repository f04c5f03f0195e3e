#pragma once

#include "key_commands/mk_key_event.h"

#include <Qt>

#include <array>
#include <functional>
#include <optional>

// Which of the four command modifiers count as held for one key event.
struct MkKeyEventModifiers
{
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    bool operator==(const MkKeyEventModifiers &) const = default;

    // Qt's KeypadModifier and GroupSwitchModifier are not command modifiers and are dropped.
    static MkKeyEventModifiers fromQt(Qt::KeyboardModifiers modifiers);
};

// Tells every keyboard handler which modifiers are held, combining the platform's keyboard state
// with its own record of modifier keys seen going down and up, by family (both Shift keys are one
// family). The first key-down after a modifier's release that comes on the same physical key
// still carries that modifier; any later event does not. One instance is shared by all handlers
// of a workspace page, and several may ask about the same event.
class MkKeyEventNormalizer
{
public:
    using PlatformModifiers = std::function<MkKeyEventModifiers()>;

    // Reads the platform state from QGuiApplication (none without a GUI application).
    MkKeyEventNormalizer();
    explicit MkKeyEventNormalizer(PlatformModifiers platformModifiers);

    MkKeyEventNormalizer(const MkKeyEventNormalizer &) = delete;
    MkKeyEventNormalizer &operator=(const MkKeyEventNormalizer &) = delete;

    // The answer for any key event (down, up or repeat); records the event as well.
    MkKeyEventModifiers modifiersFor(const MkKeyEvent &event);
    // Records a modifier key going down or up; other events change nothing.
    void observe(const MkKeyEvent &event);
    // Forgets everything seen, so every flag follows the platform state alone.
    void reset();

    static MkKeyEventModifiers queryPlatformModifiers();

private:
    enum class ModifierFamily { control, shift, alt, meta };
    static constexpr std::size_t kFamilyCount = 4;
    using FamilySet = std::array<bool, kFamilyCount>;

    static std::optional<ModifierFamily> modifierFamily(int logicalKey);
    FamilySet releasedModifiersFor(const MkKeyEvent &event);
    MkKeyEventModifiers currentModifiers(const FamilySet &released) const;

    PlatformModifiers m_platformModifiers;
    FamilySet m_pressedFamilies{};
    // Physical keys per family; none when unknown.
    std::array<std::optional<quint32>, kFamilyCount> m_pressedKeys{};
    std::array<std::optional<quint32>, kFamilyCount> m_releasedKeys{};
    std::optional<MkKeyEvent> m_lastEvent;
    FamilySet m_lastReleased{};
};
