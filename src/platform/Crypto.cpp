/*
 * Hashes, encodes, checks signatures and seals data: the base64 and hex work is done by hand here,
 * the rest by libcrypto through a table of function pointers. calls() hands out that table or
 * null, and its users turn null into their own failure value: an empty string, false or nullopt.
 * Sealing goes through sealCombined, which draws a nonce, to aeadSeal; opening goes through
 * openCombined, which cuts the nonce off again, to aeadOpen. Both ciphers share this path and
 * differ only in what cipherOf returns.
 */
#include "platform/Crypto.hpp"

// Types and constants only: the functions are looked up in libcrypto on the first call that
// needs one (calls()), so that a start which hashes, seals and checks nothing never maps the
// library and its relocations.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <string>

#include "platform/LateLibrary.hpp"

namespace tarvish::Crypto {
namespace {

// The libcrypto functions used here, from the library loaded on first use; calls() is null when
// the library or one of them is missing (every operation then fails as a library failure does,
// and the log says why once).
struct Calls {
    // decltype takes each signature from the OpenSSL headers without referring to the symbol
    // itself, so nothing here needs libcrypto at link time.
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) pkeyNewRawPublicKey = nullptr;
    decltype(&EVP_Q_digest) qDigest = nullptr;
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
    decltype(&RAND_bytes) randBytes = nullptr;
    decltype(&EVP_CIPHER_CTX_new) cipherCtxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherCtxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_ctrl) cipherCtxCtrl = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&EVP_chacha20_poly1305) chacha20Poly1305 = nullptr;
};

// Loaded once, by whichever thread asks first; kept for the rest of the process.
const Calls* calls() {
    // The static's initializer runs once even when threads race for it, and a null result is kept
    // too: after a failed load no later call tries again.
    static const Calls* loaded = []() -> const Calls* {
        // Static because the returned pointer must outlive this lambda.
        static Calls c;
        LateLibrary lib(TARVISH_CRYPTO_LIBRARY, "cryptography");
        lib.get("EVP_PKEY_free", c.pkeyFree).get("EVP_PKEY_new_raw_public_key", c.pkeyNewRawPublicKey);
        lib.get("EVP_Q_digest", c.qDigest).get("EVP_MD_CTX_new", c.mdCtxNew).get("EVP_MD_CTX_free", c.mdCtxFree);
        lib.get("EVP_DigestVerifyInit", c.digestVerifyInit).get("EVP_DigestVerify", c.digestVerify);
        lib.get("RAND_bytes", c.randBytes).get("EVP_CIPHER_CTX_new", c.cipherCtxNew);
        lib.get("EVP_CIPHER_CTX_free", c.cipherCtxFree).get("EVP_CIPHER_CTX_ctrl", c.cipherCtxCtrl);
        lib.get("EVP_EncryptInit_ex", c.encryptInit).get("EVP_EncryptUpdate", c.encryptUpdate);
        lib.get("EVP_EncryptFinal_ex", c.encryptFinal).get("EVP_DecryptInit_ex", c.decryptInit);
        lib.get("EVP_DecryptUpdate", c.decryptUpdate).get("EVP_DecryptFinal_ex", c.decryptFinal);
        lib.get("EVP_aes_256_gcm", c.aes256Gcm).get("EVP_chacha20_poly1305", c.chacha20Poly1305);
        // One missing function rejects the whole table, so callers test only the table pointer and
        // never a single entry.
        if (!lib.complete()) return nullptr;
        return &c;
    }();
    return loaded;
}

constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its six-bit value: 'A' is 0, 'a' 26, '0' 52. Everything else, '=' included,
// gives -1, so the decoder has to handle padding before it asks here.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The deleters use calls() without a null test: unique_ptr skips them for a null pointer, and a
// non-null object can only have come from a loaded table.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { calls()->pkeyFree(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { calls()->mdCtxFree(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { calls()->cipherCtxFree(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Null stands for a missing library, a wrong length or a key that OpenSSL refuses; callers can't
// tell these apart.
Pkey ed25519Key(std::string_view raw) {
    const Calls* c = calls();
    if (!c || raw.size() != ed25519PublicKeySize) return nullptr;
    return Pkey(c->pkeyNewRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
}

}  // namespace

// An empty result means failure, as a real digest has 32 bytes; callers that compare digests must
// rule it out first.
std::string sha256(std::string_view bytes) {
    std::array<unsigned char, sha256Size> out{};
    size_t len = 0;
    const Calls* c = calls();
    if (!c || c->qDigest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), out.data(), &len) != 1 ||
        len != sha256Size)
        return {};
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps b >> 4 within 0 to 15 for bytes above 0x7F; a signed char could give
    // a negative index. 0xAF becomes "af".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// A failed hash passes through hex() as an empty string, so failure shows here in the same way as
// in sha256().
std::string sha256Hex(std::string_view bytes) { return hex(sha256(bytes)); }

namespace {

constexpr std::string_view base64urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The bytes in the alphabet, written straight into a string of the final size; `pad` ends the
// text with "=" to a multiple of four.
std::string encode64(std::string_view bytes, std::string_view alphabet, bool pad) {
    // Five bytes give whole = 1 and rest = 2: eight characters with padding, seven without. The
    // size must be exact, because the code below writes through a raw pointer.
    const size_t whole = bytes.size() / 3, rest = bytes.size() % 3;
    std::string out(whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* at = out.data();
    for (size_t i = 0; i < whole; ++i, in += 3, at += 4) {
        // Three bytes become one 24-bit number, read off six bits at a time from the top: "Man" is
        // 0x4D616E, which gives 19, 22, 5, 46 and so "TWFu".
        const unsigned n = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
        at[0] = alphabet[(n >> 18) & 63];
        at[1] = alphabet[(n >> 12) & 63];
        at[2] = alphabet[(n >> 6) & 63];
        at[3] = alphabet[n & 63];
    }
    // One left-over byte fills two characters and two bytes fill three, with the missing low bits
    // as zero. "M" gives 19 and 16, so "TQ", then "==" when padding is wanted.
    if (rest > 0) {
        unsigned n = unsigned{in[0]} << 16;
        if (rest == 2) n |= unsigned{in[1]} << 8;
        at[0] = alphabet[(n >> 18) & 63];
        at[1] = alphabet[(n >> 12) & 63];
        if (rest == 2) at[2] = alphabet[(n >> 6) & 63];
        if (pad) {
            if (rest == 1) at[2] = '=';
            at[3] = '=';
        }
    }
    return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode64(bytes, base64Alphabet, true); }

std::optional<std::string> base64Decode(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts only in the last two places of the last group. An "=" anywhere else
            // falls through to base64Value, gets -1 and makes the text invalid.
            if (c == '=' && last && j >= 2) {
                v[j] = 0;
                ++pads;
                continue;
            }
            if (pads > 0) return std::nullopt;  // a character after padding
            v[j] = base64Value(c);
            if (v[j] < 0) return std::nullopt;
        }
        // Padded places count as zero bits and their bytes are left out: "TWE=" gives 19, 22, 4,
        // 0, so n is 0x4D6100, and with one pad only 0x4D and 0x61 are written.
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

bool isEd25519PublicKey(std::string_view raw) { return ed25519Key(raw) != nullptr; }

// Every failure, from a missing library to a wrong signature length, comes out as false, the same
// as a signature that does not match.
bool ed25519Verify(std::string_view publicKey, std::string_view signature, std::string_view message) {
    Pkey key = ed25519Key(publicKey);
    if (!key || signature.size() != ed25519SignatureSize) return false;
    const Calls* c = calls();  // present: the key above came from it
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(c->mdCtxNew());
    if (!ctx) return false;
    // Ed25519 takes no separate digest and no streaming update: one call over the whole message.
    if (c->digestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature. OpenSSL may also return a negative number for an error,
    // which would count as true if converted straight to bool.
    return c->digestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> randomBytes(size_t count) {
    std::string out(count, '\0');
    // Asking for nothing succeeds without loading the library.
    if (count == 0) return out;
    const Calls* c = calls();
    if (!c || c->randBytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

namespace {

// The two AEAD ciphers offered.
enum class Aead { gcm, chacha };

// Both ciphers take a 32-byte key, a 12-byte nonce and a 16-byte tag, which is why the aes and gcm
// size constants serve for ChaCha20-Poly1305 as well.
const EVP_CIPHER* cipherOf(const Calls& c, Aead kind) {
    return kind == Aead::gcm ? c.aes256Gcm() : c.chacha20Poly1305();
}

// One AEAD seal with a given nonce (12 bytes): ciphertext followed by the 16-byte tag.
std::optional<std::string> aeadSeal(Aead kind, std::string_view key, std::string_view nonce,
                                    std::string_view plain, std::string_view aad) {
    const Calls* c = calls();
    // OpenSSL gets bare pointers for key and nonce and reads as many bytes as the cipher needs, so
    // a shorter view would be read past its end.
    if (!c || key.size() != aesKeySize || nonce.size() != gcmNonceSize) return std::nullopt;
    CipherCtx ctx(c->cipherCtxNew());
    if (!ctx) return std::nullopt;
    // Neither cipher pads, so the ciphertext is as long as the plaintext and the tag fits right
    // behind it in the same buffer.
    std::string out(plain.size() + gcmTagSize, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int total = 0;
    // The order matters: choose the cipher, set the nonce length, and only then hand over key and
    // nonce, which are read according to the settings made before.
    if (c->encryptInit(ctx.get(), cipherOf(*c, kind), nullptr, nullptr, nullptr) != 1 ||
        c->cipherCtxCtrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(gcmNonceSize), nullptr) != 1 ||
        c->encryptInit(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    // A null output buffer marks the input as additional data: authenticated but not encrypted. It
    // has to go in before any plaintext.
    if (!aad.empty() && c->encryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    if (!plain.empty()) {
        if (c->encryptUpdate(ctx.get(), cipher, &len, bytes(plain), static_cast<int>(plain.size())) != 1)
            return std::nullopt;
        total = len;
    }
    // Finishing computes the tag, so it must come before the tag is fetched below, even though it
    // adds no ciphertext.
    if (c->encryptFinal(ctx.get(), cipher + total, &len) != 1) return std::nullopt;
    total += len;
    // The tag is written at cipher + total; this check makes sure that is exactly the 16 bytes
    // reserved at the end.
    if (static_cast<size_t>(total) != plain.size()) return std::nullopt;
    if (c->cipherCtxCtrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(gcmTagSize), cipher + total) != 1)
        return std::nullopt;
    return out;
}

// Opens ciphertext-and-tag under a given nonce; nullopt when the tag does not match.
std::optional<std::string> aeadOpen(Aead kind, std::string_view key, std::string_view nonce,
                                    std::string_view sealed, std::string_view aad) {
    const Calls* c = calls();
    if (!c || key.size() != aesKeySize || nonce.size() != gcmNonceSize || sealed.size() < gcmTagSize)
        return std::nullopt;
    std::string_view cipher = sealed.substr(0, sealed.size() - gcmTagSize);
    // A copy, because the control call below takes a pointer to non-const data.
    std::string tag(sealed.substr(sealed.size() - gcmTagSize));
    CipherCtx ctx(c->cipherCtxNew());
    if (!ctx) return std::nullopt;
    // Holds unverified plaintext until the final step succeeds; no earlier exit may return it.
    std::string plain(cipher.size(), '\0');
    int len = 0;
    int total = 0;
    if (c->decryptInit(ctx.get(), cipherOf(*c, kind), nullptr, nullptr, nullptr) != 1 ||
        c->cipherCtxCtrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(gcmNonceSize), nullptr) != 1 ||
        c->decryptInit(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    if (!aad.empty() && c->decryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    // An empty ciphertext skips decryption only: its tag is still checked below, so a sealed empty
    // message is authenticated like any other.
    if (!cipher.empty()) {
        if (c->decryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes(cipher),
                              static_cast<int>(cipher.size())) != 1)
            return std::nullopt;
        total = len;
    }
    // The expected tag must be in the context before the final call, which compares against it.
    if (c->cipherCtxCtrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(gcmTagSize), tag.data()) != 1)
        return std::nullopt;
    // The tag is checked here: any changed byte, another key or other additional data fails.
    if (c->decryptFinal(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) <= 0)
        return std::nullopt;
    return plain;
}

// Puts the nonce in front so that the box carries all but the key and the additional data: five
// plaintext bytes become 12 + 5 + 16 = 33.
std::optional<std::string> sealCombined(Aead kind, std::string_view key, std::string_view plain,
                                        std::string_view aad) {
    auto nonce = randomBytes(gcmNonceSize);
    if (!nonce) return std::nullopt;
    auto sealed = aeadSeal(kind, key, *nonce, plain, aad);
    if (!sealed) return std::nullopt;
    return *nonce + *sealed;
}

std::optional<std::string> openCombined(Aead kind, std::string_view key, std::string_view sealed,
                                        std::string_view aad) {
    // Checked before the cuts below, since substr throws when its start lies past the end. Exactly
    // 28 bytes is a valid size: a sealed empty message.
    if (sealed.size() < gcmNonceSize + gcmTagSize) return std::nullopt;
    return aeadOpen(kind, key, sealed.substr(0, gcmNonceSize), sealed.substr(gcmNonceSize), aad);
}

}  // namespace

std::optional<std::string> gcmSeal(std::string_view key, std::string_view plain, std::string_view aad) {
    return sealCombined(Aead::gcm, key, plain, aad);
}

std::optional<std::string> gcmOpen(std::string_view key, std::string_view sealed, std::string_view aad) {
    return openCombined(Aead::gcm, key, sealed, aad);
}

// Returns no nonce, unlike chachaSeal: chachaOpen takes this result only with the nonce put in
// front.
std::optional<std::string> chachaSealWithNonce(std::string_view key, std::string_view nonce, std::string_view plain,
                                               std::string_view aad) {
    return aeadSeal(Aead::chacha, key, nonce, plain, aad);
}

std::optional<std::string> chachaSeal(std::string_view key, std::string_view plain) {
    return sealCombined(Aead::chacha, key, plain, {});
}

std::optional<std::string> chachaOpen(std::string_view key, std::string_view sealed, std::string_view aad) {
    return openCombined(Aead::chacha, key, sealed, aad);
}

std::string base64urlEncode(std::string_view bytes) { return encode64(bytes, base64urlAlphabet, false); }

std::optional<std::string> base64urlDecode(std::string_view text) {
    std::string standard(text);
    // Only "-" and "_" are translated, so text in the standard alphabet passes unchanged. Padding
    // is then filled up: "TQ" becomes "TQ==", while a lone "T" becomes "T===" and is refused, as
    // "=" may not stand second.
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard += '=';
    return base64Decode(standard);
}

}  // namespace tarvish::Crypto
