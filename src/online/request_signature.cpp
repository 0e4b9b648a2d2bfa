/*
 * Makes random nonces from OpenSSL's RAND_bytes and MD5 signatures through EVP_Digest, both as
 * plain ASCII text.
 */
#include "online/request_signature.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

std::string MakeNonce() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kSize = sizeof kAlphabet - 1;  // 62
    // Rejection sampling keeps every character equally likely: bytes >= 248 are redrawn.
    constexpr unsigned kLimit = 256 - 256 % kSize;
    std::string nonce;
    while (nonce.size() < 32) {
        unsigned char bytes[64];
        // A failing random source gives an empty nonce rather than a partial one.
        if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
        for (unsigned char byte : bytes)
            if (byte < kLimit && nonce.size() < 32) nonce.push_back(kAlphabet[byte % kSize]);
    }
    return nonce;
}

std::string SignRequest(const std::string& signedText) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(signedText.data(), signedText.size(), digest, &length, EVP_md5(), nullptr) !=
            1 ||
        length != 16)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // Each digest byte gives two digits, high nibble first: 0xA7 becomes "A7".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}
