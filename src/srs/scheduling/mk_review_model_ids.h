#pragma once

#include <QLatin1String>
#include <QString>

// Ids of the scheduling models that cards and profiles name. "1.1" and "1.2" only appear on older
// cards and are scheduled by "1.3".
inline constexpr QLatin1String kReviewModelIdV11{"1.1"};
inline constexpr QLatin1String kReviewModelIdV12{"1.2"};
inline constexpr QLatin1String kReviewModelIdV13{"1.3"};
inline constexpr QLatin1String kReviewModelIdFsrs6{"6.0"};

// True for the ids of the retired models "1.1" and "1.2".
inline bool isLegacyReviewModelId(const QString &id)
{
    return id == kReviewModelIdV11 || id == kReviewModelIdV12;
}
