#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <set>

// The optional entries of the text views' context menu, in the order in which they are listed
// and stored.
enum class MkContextMenuAction { lookupWord, onlineSearch };

QString toCode(MkContextMenuAction action);
MkContextMenuAction fromCode(const QString &code, MkContextMenuAction fallback);
// None when the code names no action (readers skip such codes rather than replace them).
std::optional<MkContextMenuAction> mkContextMenuActionFromCode(const QString &code);

// Which optional entries the text context menu shows. Editors replace theirs only when a new
// value differs, so equality ignores the order in which actions were hidden.
class MkContextMenuPreferences
{
public:
    MkContextMenuPreferences() = default;
    explicit MkContextMenuPreferences(std::set<MkContextMenuAction> hiddenActions);

    // Ordered by the enumeration, which is the order the configuration writes them in.
    const std::set<MkContextMenuAction> &hiddenActions() const { return m_hiddenActions; }

    bool shows(MkContextMenuAction action) const;
    MkContextMenuPreferences withActionVisibility(MkContextMenuAction action, bool visible) const;

    bool operator==(const MkContextMenuPreferences &other) const;

private:
    std::set<MkContextMenuAction> m_hiddenActions;
};

size_t qHash(const MkContextMenuPreferences &preferences, size_t seed = 0);
