#pragma once
// Shared by the libcurl clients: a transfer under way (an endless answer, a stalled peer) ends soon
// after the program is asked to stop, so the stop never waits for the transfer's own time-outs.

#include <curl/curl.h>

namespace net {

// The error of a transfer the stop ended.
inline constexpr const char* kErroTransferenciaInterrompida =
    "Transferência interrompida: o programa está sendo encerrado";

// True once a stop has been requested for core::kStopGrace: the transfer must end now.
bool transferMustStop();

// Has libcurl check transferMustStop() at least once a second for the rest of the transfer, also
// while it waits on the peer, and abort the transfer when it holds (CURLE_ABORTED_BY_CALLBACK).
// Call after curl_easy_reset. A client that installs its own progress callback afterwards checks
// transferMustStop() there and returns nonzero when it holds.
void abortTransferOnStop(CURL* handle);

// Whether the transfer that ended with rc was ended by the stop.
bool endedByStop(CURLcode rc);

}  // namespace net
