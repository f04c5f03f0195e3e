/*
 * Holds the hidden actions as a set and derives visibility from it, so a default-constructed value
 * shows both entries. Changes go through a modified copy, and equality and hash both rest on the
 * set. The codes are spelled in toCode alone; reading a code searches for the action that toCode
 * maps to it.
 */
#include "config/mk_context_menu_preferences.h"

#include <QHashFunctions>

QString toCode(MkContextMenuAction action)
{
    switch (action) {
    case MkContextMenuAction::lookupWord:
        return QStringLiteral("lookupWord");
    case MkContextMenuAction::onlineSearch:
        return QStringLiteral("onlineSearch");
    }
    return {};
}

std::optional<MkContextMenuAction> mkContextMenuActionFromCode(const QString &code)
{
    // An action added to the enumeration must be added here as well, or its code would be written
    // but not recognised on reading.
    for (const MkContextMenuAction candidate :
         {MkContextMenuAction::lookupWord, MkContextMenuAction::onlineSearch}) {
        if (toCode(candidate) == code) {
            return candidate;
        }
    }
    return std::nullopt;
}

MkContextMenuAction fromCode(const QString &code, MkContextMenuAction fallback)
{
    return mkContextMenuActionFromCode(code).value_or(fallback);
}

MkContextMenuPreferences::MkContextMenuPreferences(std::set<MkContextMenuAction> hiddenActions)
    : m_hiddenActions(std::move(hiddenActions))
{
}

bool MkContextMenuPreferences::shows(MkContextMenuAction action) const
{
    return !m_hiddenActions.contains(action);
}

MkContextMenuPreferences MkContextMenuPreferences::withActionVisibility(MkContextMenuAction action,
                                                                       bool visible) const
{
    // Works on a copy, so this object stays as it is. Hiding a hidden action or showing a shown
    // one leaves the set unchanged, and the result then equals the original.
    std::set<MkContextMenuAction> hidden = m_hiddenActions;
    if (visible) {
        hidden.erase(action);
    } else {
        hidden.insert(action);
    }
    return MkContextMenuPreferences(std::move(hidden));
}

bool MkContextMenuPreferences::operator==(const MkContextMenuPreferences &other) const
{
    return m_hiddenActions == other.m_hiddenActions;
}

size_t qHash(const MkContextMenuPreferences &preferences, size_t seed)
{
    // The set iterates in the enumeration's order, so equal values hash alike.
    QtPrivate::QHashCombine combine;
    // With nothing hidden the loop does not run and the seed comes back unchanged.
    for (const MkContextMenuAction action : preferences.hiddenActions()) {
        seed = combine(seed, static_cast<int>(action));
    }
    return seed;
}
