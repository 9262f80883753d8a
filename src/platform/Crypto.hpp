#pragma once
// Crypto is our one door to OpenSSL 3's libcrypto: SHA-256, strict base64, Ed25519
// signature checks, random bytes, AES-256-GCM and ChaCha20-Poly1305 sealing. Plain functions over bytes held in std::string; no state. Any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::Crypto {

constexpr size_t sha256Size = 32;
constexpr size_t ed25519PublicKeySize = 32;
constexpr size_t ed25519SignatureSize = 64;

// The 32 raw bytes of the SHA-256 of `bytes`.
std::string sha256(std::string_view bytes);
// The same as hexadecimal text: two lower-case digits per byte, no separators.
std::string sha256Hex(std::string_view bytes);
std::string hex(std::string_view bytes);

// Standard base64 (the + and / alphabet) with its padding. Decoding is strict: a length that is
// not a multiple of four, a blank, a line break or any other stray character makes the text
// invalid (nullopt).
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

// Whether `raw` is usable as an Ed25519 public key (32 bytes that OpenSSL accepts).
bool isEd25519PublicKey(std::string_view raw);
// Whether `signature` is a valid Ed25519 signature by `publicKey` (raw bytes) over `message`.
bool ed25519Verify(std::string_view publicKey, std::string_view signature, std::string_view message);

constexpr size_t aesKeySize = 32;    // AES-256
constexpr size_t gcmNonceSize = 12;  // 96-bit nonce
constexpr size_t gcmTagSize = 16;    // 128-bit tag

// `count` bytes from the system's cryptographic generator; nullopt when it fails.
std::optional<std::string> randomBytes(size_t count);

// AES-256-GCM under a 32-byte key with a fresh random nonce and `aad` as additional
// authenticated data. The sealed box in its combined form: nonce, ciphertext, tag
// (12 + plain.size() + 16 bytes). nullopt for a key of another size or a library failure.
std::optional<std::string> gcmSeal(std::string_view key, std::string_view plain, std::string_view aad);
// Opens a combined sealed box; nullopt when the key, the additional data or any byte differs,
// or the box is shorter than nonce and tag.
std::optional<std::string> gcmOpen(std::string_view key, std::string_view sealed, std::string_view aad);

// ChaCha20-Poly1305 (RFC 8439) under a 32-byte key, the same combined form as above: a fresh
// random 12-byte nonce, ciphertext, 16-byte tag. No additional data.
std::optional<std::string> chachaSeal(std::string_view key, std::string_view plain);
// Opens a combined ChaCha20-Poly1305 box; nullopt for any changed byte, another key or other
// additional data, or a box shorter than nonce and tag.
std::optional<std::string> chachaOpen(std::string_view key, std::string_view sealed, std::string_view aad = {});
// Ciphertext and tag under a given nonce: only for known-answer checks, never for real traffic
// (a nonce must not be used twice under one key).
std::optional<std::string> chachaSealWithNonce(std::string_view key, std::string_view nonce, std::string_view plain,
                                               std::string_view aad);

// base64url (RFC 4648: "-" for "+", "_" for "/"), written without padding. Decoding takes text
// with or without padding and with either alphabet, strictly otherwise (base64Decode's rules).
std::string base64urlEncode(std::string_view bytes);
std::optional<std::string> base64urlDecode(std::string_view text);

}  // namespace tarvish::Crypto
