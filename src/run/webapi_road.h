// The Web API road: a scan over the controller web server's JSON-RPC API in
// place of the S7 protocol, for profiles with SPS-WebApi.:. One HTTPS
// connection per scan, an optional login, one bulk request with every call
// of the scan, and a logout where the session cannot be kept. Its findings
// and channels are those of the S7 road: the renderers never know which
// road ran.
#pragma once

namespace quelbar {

struct Run;

// Measures: the result document with the road's timing channels.
bool WebApiSensorRun(Run& run);
// Diagnoses ("/Check"): the API's version, methods, rights, the controller,
// the certificate's fingerprint, and the health items and values.
bool WebApiCheckRun(Run& run);

}  // namespace quelbar
