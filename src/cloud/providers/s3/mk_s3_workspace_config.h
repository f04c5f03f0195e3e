#pragma once

#include <QString>

// What an S3 sync worker knows of its workspace, built once by its entry.
struct MkS3WorkspaceConfig
{
    QString endpointUrl {};
    QString region {};
    QString bucket {};
    // The root prefix ("ws/"), or "s3://<bucket>/" when the bucket itself is the root.
    QString rootItemId {};

    // The service's prefix: empty for an "s3://" root id, else the root id itself.
    QString rootPrefix() const
    {
        return rootItemId.startsWith(QLatin1String("s3://")) ? QString() : rootItemId;
    }

    bool operator==(const MkS3WorkspaceConfig &) const = default;
};
