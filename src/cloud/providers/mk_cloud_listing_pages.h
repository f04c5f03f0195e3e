#pragma once

#include <QSet>
#include <QString>

#include <utility>

// The pages of one paged listing. A provider that hands back a next link, cursor, token or start
// that was already followed would otherwise keep a listing loop going until memory runs out, so
// each may be followed once; a repeat fails the listing with the service's own exception.
class MkCloudListingPages
{
public:
    // `providerName` as shown: "OneDrive", "Dropbox", "Google Drive", "Baidu Pan" or "S3".
    explicit MkCloudListingPages(QString providerName) : m_providerName(std::move(providerName)) {}

    // "<provider> returned a repeating listing page."
    QString repeatMessage() const
    {
        return QStringLiteral("%1 returned a repeating listing page.").arg(m_providerName);
    }

    // Records `next` as followed; `ServiceException` with repeatMessage() (no code, no status)
    // when it was followed before.
    template <typename ServiceException>
    void follow(const QString &next)
    {
        if (m_followed.contains(next)) {
            throw ServiceException(repeatMessage());
        }
        m_followed.insert(next);
    }

private:
    QString m_providerName;
    QSet<QString> m_followed;
};
