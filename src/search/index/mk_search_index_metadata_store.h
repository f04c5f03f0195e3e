#pragma once

#include <QString>

#include <optional>

// Key/value metadata of a search index (the keys are listed beside SearchIndex). Implemented by
// the index itself and by its metadata store, so code that only needs the metadata takes this.
class SearchIndexMetadataStore
{
public:
    virtual ~SearchIndexMetadataStore() = default;

    virtual std::optional<QString> metadataValue(const QString &key) = 0;
    virtual void setMetadataValue(const QString &key, const QString &value) = 0;
};
