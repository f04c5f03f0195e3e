#pragma once

#include <QSet>
#include <QString>

#include <QCoroTask>

// The interface's handle on one cloud workspace's sync worker. For now only what the custom
// dictionary asks of it; request errors reach the caller.
class MkCloudWorkspaceRuntime
{
public:
    virtual ~MkCloudWorkspaceRuntime() = default;

    // The cloud workspace's dictionary words.
    virtual QCoro::Task<QSet<QString>> loadCustomDictionary() = 0;
    // Adds a normalised word (an invalid one fails with "This word cannot be added to the
    // dictionary.") and gives the workspace's word set afterwards.
    virtual QCoro::Task<QSet<QString>> addCustomDictionaryWord(QString word) = 0;
};
