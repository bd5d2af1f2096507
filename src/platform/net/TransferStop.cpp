#include "platform/net/TransferStop.h"

#include "platform/core/StopRequest.h"

namespace net {

namespace {

int Stop_Cb(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return transferMustStop() ? 1 : 0; }

}  // namespace

bool transferMustStop() { return core::stopRequestedFor(core::kStopGrace); }

void abortTransferOnStop(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, Stop_Cb);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
}

bool endedByStop(CURLcode rc) { return rc == CURLE_ABORTED_BY_CALLBACK && transferMustStop(); }

}  // namespace net
