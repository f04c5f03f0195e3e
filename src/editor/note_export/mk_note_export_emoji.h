#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

// One GitHub emoji shortcode ("+1", "smile") and its emoji, both UTF-8.
struct MkNoteExportEmoji
{
    const char *name;
    const char *emoji;
};

// Every shortcode of the gemoji set, ordered by the bytes of the name.
const std::span<const MkNoteExportEmoji> &mkNoteExportEmojiTable();

// The emoji of a shortcode name (without its colons); none for an unknown name.
std::optional<QString> mkNoteExportEmojiFor(QStringView name);

// The text with each ":name:" of a known shortcode replaced by its emoji; an unknown name stays.
QString mkReplaceNoteExportEmojiShortcodes(const QString &text);
