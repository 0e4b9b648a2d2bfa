// CCurlHttpGlobal: the process-wide libcurl initialisation.
//
// Request objects initialise libcurl lazily themselves (EnsureCurlGlobal); a failure leaves
// the flag clear so that the next object tries again. On Linux the initialisation is
// CURL_GLOBAL_DEFAULT, which includes TLS.
//
// Threads: the first initialisation happens on the user-interface thread before any other
// request; the flag is atomic so a later request on another thread reads it safely.
#pragma once

class CCurlHttpGlobal {
public:
    virtual ~CCurlHttpGlobal() = default;

    // True when libcurl is (now) initialised.
    static bool globalInit();
    static bool globalCleanup();
};

// The lazy initialisation the request objects perform; its failure is ignored by them.
void EnsureCurlGlobal();
