#pragma once
// An Ed25519 key pair made fresh for a test, to sign what a test server hands out.
#include <openssl/evp.h>

#include <string>

#include "platform/Crypto.hpp"

namespace tarvish::test {

class SigningKey {
public:
    SigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicRaw() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &len);
        return std::string(reinterpret_cast<char*>(raw), len);
    }
    std::string publicB64() const { return Crypto::base64Encode(publicRaw()); }
    std::string keyId() const { return Crypto::sha256Hex(publicRaw()).substr(0, 8); }

    std::string sign(const std::string& message) const {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSign(md, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(md);
        return std::string(reinterpret_cast<char*>(sig), len);
    }
    std::string signB64(const std::string& message) const { return Crypto::base64Encode(sign(message)); }

private:
    EVP_PKEY* key_ = nullptr;
};

}  // namespace tarvish::test
