#include "cloud/providers/mk_provider_http_transport.h"

std::shared_ptr<QNetworkAccessManager> mkNewProviderHttpClient()
{
    auto client = std::make_shared<QNetworkAccessManager>();
    // Redirects are followed by the deadline policy, hop by hop, never by the client.
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return client;
}
