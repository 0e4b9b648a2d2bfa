// MakeNonce and SignRequest: the nonce and the signature of every service request.
//
// The signed text carries the signing key; only its digest is sent. Never trace the signed
// text.
//
// Threads: any.
#pragma once

#include <string>

// 32 characters from A-Z, a-z and 0-9, drawn from the operating system's secure random source,
// so that two requests never share a nonce (not even within the same second).
std::string MakeNonce();

// MD5 of the bytes of `signedText` as 32 upper-case hex digits; empty when hashing fails.
std::string SignRequest(const std::string& signedText);
