#pragma once

#include <QList>
#include <QString>

#include <optional>

// One entry of a menu that a node view asks its window to show: an item that answers its value
// when chosen, or a divider. Node views cannot make widgets, so they describe a menu as an
// ordered list of these and the view host turns it into the window's popup menu.
struct MkEditorMenuEntry
{
    enum class Kind
    {
        item,
        divider,
    };

    Kind kind = Kind::item;
    // None for an item that only shows its label (a heading such as the misspelled word).
    std::optional<QString> value;
    QString label;
    bool enabled = true;

    static MkEditorMenuEntry item(QString value, QString label, bool enabled = true)
    {
        return {Kind::item, std::move(value), std::move(label), enabled};
    }
    // A disabled item without a value.
    static MkEditorMenuEntry caption(QString label)
    {
        return {Kind::item, std::nullopt, std::move(label), false};
    }
    static MkEditorMenuEntry divider() { return {Kind::divider, std::nullopt, QString(), false}; }

    bool isDivider() const { return kind == Kind::divider; }

    bool operator==(const MkEditorMenuEntry &) const = default;
};

using MkEditorMenuEntries = QList<MkEditorMenuEntry>;
