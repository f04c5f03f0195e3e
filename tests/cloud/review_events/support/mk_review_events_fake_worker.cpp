// The review-event import tests read their files through the cloud workspace tests' fake worker,
// built here from its one source.
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.cpp"
