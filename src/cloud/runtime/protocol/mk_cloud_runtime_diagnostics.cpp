/*
 * Converts the state that a cloud worker reports about its synchronization between message maps
 * and typed diagnostics. The runtime record decodes its active lanes through the lane record and
 * encodes them the same way. Reading is lenient about absence: missing texts become empty, missing
 * limits 0, and missing budgets and times none. A value of the wrong type still raises in most
 * fields, and an error inside one lane fails the whole record.
 */
#include "cloud/runtime/protocol/mk_cloud_runtime_diagnostics.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

MkCloudRuntimeLaneDiagnostics MkCloudRuntimeLaneDiagnostics::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudRuntimeLaneDiagnostics");
    // Checks the type only: a value that is not text raises, but the id is not kept, which is why
    // toMessage writes null under this key.
    fields.checkOptionalText(QStringLiteral("operationId"));
    MkCloudRuntimeLaneDiagnostics lane;
    lane.laneId = fields.textOrEmpty(QStringLiteral("laneId"));
    // An unknown or missing code falls back to documentSave, so a lane of a kind this build does
    // not know is still listed, under that kind.
    lane.kind = fields.enumOr(QStringLiteral("kind"), MkCloudSyncQueueEntryKind::documentSave);
    lane.remotePath = fields.textOrEmpty(QStringLiteral("remotePath"));
    lane.itemName = fields.textOrEmpty(QStringLiteral("itemName"));
    return lane;
}

QVariantMap MkCloudRuntimeLaneDiagnostics::toMessage() const
{
    return {
        {QStringLiteral("laneId"), laneId},
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("operationId"), QVariant()},
    };
}

// The caller supplies the process id because it is not read from the message. The state is set to
// active for every decoded message, whatever it contains.
MkCloudRuntimeDiagnostics MkCloudRuntimeDiagnostics::fromWorkerMessage(const QVariantMap &message,
                                                                       const QString &processId)
{
    const MkCloudMessageFields fields(message, "MkCloudRuntimeDiagnostics");
    fields.checkOptionalText(QStringLiteral("workspaceId"));
    MkCloudRuntimeDiagnostics diagnostics;
    diagnostics.providerId = fields.textOrEmpty(QStringLiteral("providerId"));
    diagnostics.coordinationState = MkCloudRuntimeCoordinationState::active;
    diagnostics.processId = processId;
    diagnostics.coordinatorProcessId = fields.optionalText(QStringLiteral("coordinatorProcessId"));
    diagnostics.coordinatorGeneration =
        fields.optionalText(QStringLiteral("coordinatorGeneration"));
    diagnostics.isSynchronizing = fields.flag(QStringLiteral("isSynchronizing"));
    // Only a missing or null number becomes 0; a text in its place raises.
    diagnostics.maximumFileLanes =
        fields.optionalInteger(QStringLiteral("maximumFileLanes")).value_or(0);
    diagnostics.activeFileLanes =
        fields.records<MkCloudRuntimeLaneDiagnostics>(QStringLiteral("activeFileLanes"));
    // Text that does not parse as a time gives none here instead of failing the diagnostics; the
    // same holds for the other two times.
    diagnostics.providerCooldownUntil =
        fields.lenientUtcTime(QStringLiteral("providerCooldownUntil"));
    diagnostics.activeProviderRequests =
        fields.optionalInteger(QStringLiteral("activeProviderRequests")).value_or(0);
    diagnostics.maximumProviderRequests =
        fields.optionalInteger(QStringLiteral("maximumProviderRequests")).value_or(0);
    // Kept as none when missing, unlike the counts above, so that an unreported budget differs
    // from a used budget of 0.
    diagnostics.providerRequestBudgetUsed =
        fields.optionalInteger(QStringLiteral("providerRequestBudgetUsed"));
    diagnostics.providerRequestBudgetCapacity =
        fields.optionalInteger(QStringLiteral("providerRequestBudgetCapacity"));
    diagnostics.providerRequestBudgetResetAt =
        fields.lenientUtcTime(QStringLiteral("providerRequestBudgetResetAt"));
    diagnostics.backgroundScanEnabled = fields.flag(QStringLiteral("backgroundScanEnabled"));
    diagnostics.nextProviderScanAt = fields.lenientUtcTime(QStringLiteral("nextProviderScanAt"));
    return diagnostics;
}

// The workspace id comes from the caller because fromWorkerMessage checks it without keeping it.
// The coordination state and the process id are not written, as the reading side sets both itself.
// Budgets and times that are none are written as null, which reads back as none.
QVariantMap MkCloudRuntimeDiagnostics::toWorkerMessage(const QString &workspaceId) const
{
    return {
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("providerId"), providerId},
        {QStringLiteral("coordinatorProcessId"), mkCloudMessageValue(coordinatorProcessId)},
        {QStringLiteral("coordinatorGeneration"), mkCloudMessageValue(coordinatorGeneration)},
        {QStringLiteral("isSynchronizing"), isSynchronizing},
        {QStringLiteral("maximumFileLanes"), qlonglong(maximumFileLanes)},
        {QStringLiteral("activeFileLanes"), mkCloudMessageList(activeFileLanes)},
        {QStringLiteral("activeProviderRequests"), qlonglong(activeProviderRequests)},
        {QStringLiteral("maximumProviderRequests"), qlonglong(maximumProviderRequests)},
        {QStringLiteral("providerRequestBudgetUsed"), mkCloudMessageValue(providerRequestBudgetUsed)},
        {QStringLiteral("providerRequestBudgetCapacity"),
         mkCloudMessageValue(providerRequestBudgetCapacity)},
        {QStringLiteral("providerRequestBudgetResetAt"),
         mkCloudUtcTextOrNull(providerRequestBudgetResetAt)},
        {QStringLiteral("backgroundScanEnabled"), backgroundScanEnabled},
        {QStringLiteral("nextProviderScanAt"), mkCloudUtcTextOrNull(nextProviderScanAt)},
        {QStringLiteral("providerCooldownUntil"), mkCloudUtcTextOrNull(providerCooldownUntil)},
    };
}
