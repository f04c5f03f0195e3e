#pragma once

#include "cloud/mk_cloud_enum_codes.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The item operations of the outbox, and how the worker moves or copies an item.
enum class MkCloudItemMutationKind {
    createFile,
    createFolder,
    rename,
    remove,
};

template <>
struct MkCloudEnumNames<MkCloudItemMutationKind>
{
    // `delete` is a keyword in C++; the value keeps its name on the wire.
    static constexpr std::array<std::pair<MkCloudItemMutationKind, const char *>, 4> names = {{
        {MkCloudItemMutationKind::createFile, "createFile"},
        {MkCloudItemMutationKind::createFolder, "createFolder"},
        {MkCloudItemMutationKind::rename, "rename"},
        {MkCloudItemMutationKind::remove, "delete"},
    }};
};

enum class MkCloudItemTransferKind {
    move,
    copy,
};

template <>
struct MkCloudEnumNames<MkCloudItemTransferKind>
{
    static constexpr std::array<std::pair<MkCloudItemTransferKind, const char *>, 2> names = {{
        {MkCloudItemTransferKind::move, "move"},
        {MkCloudItemTransferKind::copy, "copy"},
    }};
};

// How the user resolves each kind of conflict; sent by name, and an unknown name is refused.
enum class MkCloudDocumentConflictResolution {
    keepLocal,
    useCloud,
    saveBoth,
};

template <>
struct MkCloudEnumNames<MkCloudDocumentConflictResolution>
{
    static constexpr std::array<std::pair<MkCloudDocumentConflictResolution, const char *>, 3>
        names = {{
            {MkCloudDocumentConflictResolution::keepLocal, "keepLocal"},
            {MkCloudDocumentConflictResolution::useCloud, "useCloud"},
            {MkCloudDocumentConflictResolution::saveBoth, "saveBoth"},
        }};
};

enum class MkCloudCardRatingConflictResolution {
    keepCloud,
    keepRating,
};

template <>
struct MkCloudEnumNames<MkCloudCardRatingConflictResolution>
{
    static constexpr std::array<std::pair<MkCloudCardRatingConflictResolution, const char *>, 2>
        names = {{
            {MkCloudCardRatingConflictResolution::keepCloud, "keepCloud"},
            {MkCloudCardRatingConflictResolution::keepRating, "keepRating"},
        }};
};

enum class MkCloudItemMutationConflictResolution {
    keepLocal,
    useCloud,
};

template <>
struct MkCloudEnumNames<MkCloudItemMutationConflictResolution>
{
    static constexpr std::array<std::pair<MkCloudItemMutationConflictResolution, const char *>, 2>
        names = {{
            {MkCloudItemMutationConflictResolution::keepLocal, "keepLocal"},
            {MkCloudItemMutationConflictResolution::useCloud, "useCloud"},
        }};
};

// The conflicts that the conflict commands list.
struct MkCloudDocumentConflict
{
    static MkCloudDocumentConflict fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString operationId {};
    QString remotePath {};
    QString itemId {};
    QString itemName {};
    bool remoteDeleted = false;

    bool operator==(const MkCloudDocumentConflict &) const = default;
};

struct MkCloudCardRatingConflict
{
    static MkCloudCardRatingConflict fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString operationId {};
    QString remotePath {};
    QString itemId {};
    QString itemName {};
    std::optional<QString> cardId {};
    QString front {};
    bool remoteCardMissing = false;
    // A missing value decodes as the empty text.
    QString message {};

    bool operator==(const MkCloudCardRatingConflict &) const = default;
};

// The kind has no default: a missing or unknown name raises MkFormatException.
struct MkCloudItemMutationConflict
{
    static MkCloudItemMutationConflict fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString operationId {};
    MkCloudItemMutationKind kind = MkCloudItemMutationKind::createFile;
    QString remotePath {};
    QString itemName {};
    bool isFolder = false;
    // A missing value decodes as the empty text.
    QString message {};

    bool operator==(const MkCloudItemMutationConflict &) const = default;
};
