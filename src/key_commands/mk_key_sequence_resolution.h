#pragma once

#include "key_commands/mk_key_command_id.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

enum class MkKeySequenceResolutionType { none, pending, matched };

// What one key-down amounted to: nothing, an unfinished sequence (or repeat count), or a command.
struct MkKeySequenceResolution
{
    MkKeySequenceResolutionType type = MkKeySequenceResolutionType::none;
    // Set for a match only.
    std::optional<MkKeyCommandId> commandId;
    // How often a matched command runs; 1 unless a count was typed before it.
    qint64 repeatCount = 1;
    // What has been typed so far, lower case ("p", "3 g"), for a pending result.
    std::optional<QString> pendingText;
    // What was typed, lower case ("p x", "3 g g"), for a match.
    std::optional<QString> sequenceText;

    bool operator==(const MkKeySequenceResolution &) const = default;

    static MkKeySequenceResolution none() { return {}; }
    static MkKeySequenceResolution pending(std::optional<QString> pendingText)
    {
        return {MkKeySequenceResolutionType::pending, std::nullopt, 1, std::move(pendingText),
                std::nullopt};
    }
    static MkKeySequenceResolution matched(MkKeyCommandId commandId, QString sequenceText,
                                           qint64 repeatCount = 1)
    {
        return {MkKeySequenceResolutionType::matched, commandId, repeatCount, std::nullopt,
                std::move(sequenceText)};
    }
};
