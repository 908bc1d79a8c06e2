// Decrypts OOXML packages encrypted as office applications write them, most often under the file
// format's default password: Standard encryption (the CryptoAPI scheme with AES and SHA-1, one run
// of ECB blocks) and agile encryption (described in XML; AES-CBC in segments of 4096 bytes).
// Every field of the container is treated as hostile: sizes are checked against each other and
// against the file before anything is allocated or read.
#include "encrypted_package.h"

#include <gsf/gsf-input.h>
#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "sheets/io/little_endian.h"
#include "sheets/io/ole_container.h"
#include "sheets/workbook.h"
#include "sheets/io/xml_stream.h"

namespace kestrium::sheets {
namespace {

using Sha1 = std::array<uint8_t, SHA1_DIGEST_SIZE>;

class Sha1Hasher {
public:
    Sha1Hasher() { sha1_init(&m_ctx); }
    Sha1Hasher& add(const uint8_t* data, size_t size) {
        sha1_update(&m_ctx, size, data);
        return *this;
    }
    Sha1Hasher& add(const Sha1& h) { return add(h.data(), h.size()); }
    Sha1Hasher& addLe32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return add(b, sizeof b);
    }
    Sha1 digest() {
        Sha1 out;
        sha1_digest(&m_ctx, out.size(), out.data());
        return out;
    }

private:
    sha1_ctx m_ctx;
};

// AES decryption in ECB mode with a 128, 192 or 256-bit key.
class AesDecryptor {
public:
    explicit AesDecryptor(const std::vector<uint8_t>& key) {
        switch (key.size()) {
            case AES128_KEY_SIZE:
                aes128_set_decrypt_key(&m_ctx.emplace<aes128_ctx>(), key.data());
                break;
            case AES192_KEY_SIZE:
                aes192_set_decrypt_key(&m_ctx.emplace<aes192_ctx>(), key.data());
                break;
            default:
                aes256_set_decrypt_key(&m_ctx.emplace<aes256_ctx>(), key.data());
                break;
        }
    }
    // `size` is a multiple of the block size; `data` is decrypted in place.
    void decrypt(uint8_t* data, size_t size) const {
        if (const auto* c = std::get_if<aes128_ctx>(&m_ctx)) aes128_decrypt(c, size, data, data);
        if (const auto* c = std::get_if<aes192_ctx>(&m_ctx)) aes192_decrypt(c, size, data, data);
        if (const auto* c = std::get_if<aes256_ctx>(&m_ctx)) aes256_decrypt(c, size, data, data);
    }

    // `size` is a multiple of the block size; `data` is decrypted in place in CBC mode.
    void decryptCbc(uint8_t* data, size_t size, std::array<uint8_t, 16> iv) const {
        std::array<uint8_t, 16> cipher;
        for (size_t at = 0; at + 16 <= size; at += 16) {
            std::memcpy(cipher.data(), data + at, 16);
            decrypt(data + at, 16);
            for (size_t i = 0; i < 16; ++i) data[at + i] ^= iv[i];
            iv = cipher;
        }
    }

private:
    std::variant<aes128_ctx, aes192_ctx, aes256_ctx> m_ctx;
};

// What a Standard EncryptionInfo stream holds that decryption needs.
struct StandardEncryption {
    size_t keyBytes = 0;
    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 16> encryptedVerifier{};
    std::array<uint8_t, 32> encryptedVerifierHash{};
};

// What an agile EncryptionInfo stream holds that decryption with a password needs: the package's
// own key parameters (keyData) and the password's (the password key encryptor).
struct AgileKey {
    const nettle_hash* hash = nullptr;
    size_t keyBytes = 0;
    std::vector<uint8_t> salt;
};
struct AgileEncryption {
    AgileKey data;
    AgileKey password;
    uint32_t spinCount = 0;
    std::vector<uint8_t> encryptedVerifierHashInput, encryptedVerifierHashValue, encryptedKeyValue;
};

using Encryption = std::variant<std::monostate, StandardEncryption, AgileEncryption>;

constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagExternal = 0x10;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgAes128 = 0x660E, kAlgAes192 = 0x660F, kAlgAes256 = 0x6610;
constexpr uint32_t kAlgHashSha1 = 0x8004;
// The header's fixed fields: flags, extra size, algorithm, hash algorithm, key size, provider
// type and two reserved words; the provider's name follows.
constexpr size_t kFixedHeaderBytes = 32;
// Salt size, salt, encrypted verifier, verifier hash size, encrypted verifier hash (AES: 32).
constexpr size_t kVerifierBytes = 4 + 16 + 16 + 4 + 32;
// No Standard EncryptionInfo stream comes near this; anything longer is not one.
constexpr gsf_off_t kMaxInfoBytes = 64 << 10;

struct Damaged {};

// ---- agile encryption ----------------------------------------------------------------------

// A hash by one of the algorithms agile encryption names, through nettle's common interface.
class Hasher {
public:
    explicit Hasher(const nettle_hash* hash) : m_hash(hash), m_ctx(hash->context_size) {
        m_hash->init(m_ctx.data());
    }
    Hasher& add(const uint8_t* data, size_t size) {
        m_hash->update(m_ctx.data(), size, data);
        return *this;
    }
    Hasher& add(const std::vector<uint8_t>& data) { return add(data.data(), data.size()); }
    Hasher& addLe32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return add(b, sizeof b);
    }
    // Writes the digest and starts over.
    void digestInto(std::vector<uint8_t>& out) {
        out.resize(m_hash->digest_size);
        m_hash->digest(m_ctx.data(), out.size(), out.data());
    }
    std::vector<uint8_t> digest() {
        std::vector<uint8_t> out;
        digestInto(out);
        return out;
    }

private:
    const nettle_hash* m_hash;
    std::vector<uint8_t> m_ctx;  // operator new's alignment suits every hash context
};

constexpr std::string_view kEncryptionNs = "http://schemas.microsoft.com/office/2006/encryption";
constexpr std::string_view kPasswordNs =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// The most hashing rounds the format allows; more would only stall the opening.
constexpr uint32_t kMaxSpinCount = 10'000'000;

std::vector<uint8_t> fromBase64(std::string_view text) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::vector<uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
    size_t size = out.size();
    if (!base64_decode_update(&ctx, &size, out.data(), text.size(), text.data()) ||
        !base64_decode_final(&ctx))
        throw Damaged{};
    out.resize(size);
    return out;
}

uint32_t number(std::string_view text) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) throw Damaged{};
    return v;
}

// Collects the key data and the first password key encryptor of an agile EncryptionInfo.
class AgileInfoHandler : public XmlHandler {
public:
    AgileEncryption encryption;
    bool keyData = false;
    bool passwordKey = false;
    bool unsupported = false;  // a cipher, chaining or hash not read here

    void startElement(const XmlName& name, const XmlAttributes& a) override {
        if (name.ns == kEncryptionNs && name.local == "keyData" && !keyData) {
            keyData = true;
            readKey(a, encryption.data);
        } else if (name.ns == kPasswordNs && name.local == "encryptedKey" && !passwordKey) {
            passwordKey = true;
            readKey(a, encryption.password);
            encryption.spinCount = number(a.value("spinCount"));
            if (encryption.spinCount > kMaxSpinCount) throw Damaged{};
            encryption.encryptedVerifierHashInput =
                fromBase64(a.value("encryptedVerifierHashInput"));
            encryption.encryptedVerifierHashValue =
                fromBase64(a.value("encryptedVerifierHashValue"));
            encryption.encryptedKeyValue = fromBase64(a.value("encryptedKeyValue"));
        }
    }
    void endElement(const XmlName&) override {}
    void characters(std::string_view) override {}

private:
    void readKey(const XmlAttributes& a, AgileKey& key) {
        const std::string_view hash = a.value("hashAlgorithm");
        if (a.value("cipherAlgorithm") != "AES" || a.value("cipherChaining") != "ChainingModeCBC")
            unsupported = true;
        if (hash == "SHA1")
            key.hash = &nettle_sha1;
        else if (hash == "SHA256")
            key.hash = &nettle_sha256;
        else if (hash == "SHA384")
            key.hash = &nettle_sha384;
        else if (hash == "SHA512")
            key.hash = &nettle_sha512;
        else
            unsupported = true;
        if (unsupported) return;
        const uint32_t keyBits = number(a.value("keyBits"));
        if (keyBits != 128 && keyBits != 192 && keyBits != 256) throw Damaged{};
        key.keyBytes = keyBits / 8;
        if (number(a.value("blockSize")) != 16 ||
            number(a.value("hashSize")) != key.hash->digest_size)
            throw Damaged{};
        key.salt = fromBase64(a.value("saltValue"));
        if (key.salt.empty() || key.salt.size() != number(a.value("saltSize"))) throw Damaged{};
    }
};

Encryption readAgileInfo(const std::vector<uint8_t>& xml) {
    AgileInfoHandler handler;
    XmlStreamParser parser(handler);
    try {
        parser.feed(reinterpret_cast<const char*>(xml.data()), xml.size(), true);
    } catch (const std::runtime_error&) {
        throw Damaged{};
    }
    // Files protected by a certificate only have no password key encryptor.
    if (handler.unsupported || !handler.passwordKey) return {};
    if (!handler.keyData) throw Damaged{};
    return std::move(handler.encryption);
}

// Bytes cut or padded with 0x36 to `size`, as agile encryption fits hashes to keys and IVs.
std::vector<uint8_t> fitted(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0x36);
    return bytes;
}
std::array<uint8_t, 16> ivOf(const std::vector<uint8_t>& bytes) {
    std::array<uint8_t, 16> iv{};
    iv.fill(0x36);
    std::copy_n(bytes.begin(), std::min(bytes.size(), iv.size()), iv.begin());
    return iv;
}

// `encrypted` decrypted with the password key for `block`, cut to `size`; throws Damaged when
// the field is too short or not whole blocks.
std::vector<uint8_t> decryptField(const AgileEncryption& e, const std::vector<uint8_t>& spun,
                                  const std::array<uint8_t, 8>& block,
                                  std::vector<uint8_t> encrypted, size_t size) {
    if (encrypted.size() % 16 != 0 || encrypted.size() < size) throw Damaged{};
    std::vector<uint8_t> key =
        fitted(Hasher(e.password.hash).add(spun).add(block.data(), block.size()).digest(),
               e.password.keyBytes);
    AesDecryptor(key).decryptCbc(encrypted.data(), encrypted.size(), ivOf(e.password.salt));
    encrypted.resize(size);
    return encrypted;
}

// The package's key, when `password` is the one the file was encrypted with.
std::optional<std::vector<uint8_t>> agilePackageKey(const AgileEncryption& e,
                                                    std::u16string_view password) {
    Hasher hasher(e.password.hash);
    hasher.add(e.password.salt);
    for (const char16_t ch : password) {
        const uint8_t b[2] = {static_cast<uint8_t>(ch), static_cast<uint8_t>(ch >> 8)};
        hasher.add(b, sizeof b);
    }
    std::vector<uint8_t> spun = hasher.digest();
    for (uint32_t i = 0; i < e.spinCount; ++i) hasher.addLe32(i).add(spun).digestInto(spun);

    constexpr std::array<uint8_t, 8> kVerifierInput = {0xFE, 0xA7, 0xD2, 0x76,
                                                       0x3B, 0x4B, 0x9E, 0x79};
    constexpr std::array<uint8_t, 8> kVerifierValue = {0xD7, 0xAA, 0x0F, 0x6D,
                                                       0x30, 0x61, 0x34, 0x4E};
    constexpr std::array<uint8_t, 8> kKeyValue = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
    const std::vector<uint8_t> input =
        decryptField(e, spun, kVerifierInput, e.encryptedVerifierHashInput, e.password.salt.size());
    const std::vector<uint8_t> value = decryptField(
        e, spun, kVerifierValue, e.encryptedVerifierHashValue, e.password.hash->digest_size);
    if (Hasher(e.password.hash).add(input).digest() != value) return std::nullopt;
    return decryptField(e, spun, kKeyValue, e.encryptedKeyValue, e.data.keyBytes);
}

// Reads the EncryptionInfo stream. Nothing for a scheme not read here; throws Damaged when the
// fields of a Standard or agile one do not hold together.
Encryption readEncryptionInfo(GsfInput* info) {
    const gsf_off_t size = gsf_input_size(info);
    if (size < 8) throw Damaged{};
    std::array<uint8_t, 8> head{};
    if (!gsf_input_read(info, head.size(), head.data())) throw Damaged{};
    const unsigned major = le16(head.data());
    const unsigned minor = le16(head.data() + 2);
    const uint32_t flags = le32(head.data() + 4);
    const bool agile = major == 4 && minor == 4;
    // Version x.3 is extensible encryption, and any other minor version a scheme not known
    // here. Neither is read.
    if (!agile && (minor != 2 || major < 2 || major > 4)) return {};
    // RC4 CryptoAPI (no fAES) and encryption by an external provider are not read either.
    if (!agile && (!(flags & kFlagCryptoApi) || !(flags & kFlagAes) || (flags & kFlagExternal)))
        return {};
    if (size > kMaxInfoBytes) throw Damaged{};

    std::vector<uint8_t> rest(static_cast<size_t>(size) - head.size());
    if (!gsf_input_read(info, rest.size(), rest.data())) throw Damaged{};
    // Agile encryption describes itself in XML after the version and a reserved word.
    if (agile) return readAgileInfo(rest);
    if (rest.size() < 4) throw Damaged{};
    const uint64_t headerBytes = le32(rest.data());
    if (headerBytes < kFixedHeaderBytes || 4 + headerBytes + kVerifierBytes > rest.size())
        throw Damaged{};
    const uint8_t* header = rest.data() + 4;
    uint32_t alg = le32(header + 8);
    const uint32_t algHash = le32(header + 12);
    const uint32_t keyBits = le32(header + 16);
    // Algorithm 0 means "as the flags say": AES-128 with fAES.
    if (alg == 0) alg = kAlgAes128;
    size_t keyBytes = 0;
    switch (alg) {
        case kAlgAes128:
            keyBytes = 16;
            break;
        case kAlgAes192:
            keyBytes = 24;
            break;
        case kAlgAes256:
            keyBytes = 32;
            break;
        default:
            return {};
    }
    if (algHash != 0 && algHash != kAlgHashSha1) return {};
    if (keyBits != keyBytes * 8) throw Damaged{};

    const uint8_t* verifier = header + headerBytes;
    if (le32(verifier) != 16) throw Damaged{};       // salt size
    if (le32(verifier + 36) != 20) throw Damaged{};  // verifier hash size (SHA-1)
    StandardEncryption e;
    e.keyBytes = keyBytes;
    std::memcpy(e.salt.data(), verifier + 4, 16);
    std::memcpy(e.encryptedVerifier.data(), verifier + 20, 16);
    std::memcpy(e.encryptedVerifierHash.data(), verifier + 40, 32);
    return e;
}

// The key for block 0 (Standard encryption uses no other), from the salted password hashed
// 50,000 times, stretched to the key size as CryptoAPI derives keys.
std::vector<uint8_t> deriveKey(const StandardEncryption& e, std::u16string_view password) {
    Sha1Hasher first;
    first.add(e.salt.data(), e.salt.size());
    for (const char16_t ch : password) {
        const uint8_t b[2] = {static_cast<uint8_t>(ch), static_cast<uint8_t>(ch >> 8)};
        first.add(b, sizeof b);
    }
    Sha1 h = first.digest();
    for (uint32_t i = 0; i < 50000; ++i) h = Sha1Hasher().addLe32(i).add(h).digest();
    const Sha1 final = Sha1Hasher().add(h).addLe32(0).digest();

    std::array<uint8_t, 64> inner, outer;
    inner.fill(0x36);
    outer.fill(0x5C);
    for (size_t i = 0; i < final.size(); ++i) {
        inner[i] ^= final[i];
        outer[i] ^= final[i];
    }
    const Sha1 x1 = Sha1Hasher().add(inner.data(), inner.size()).digest();
    const Sha1 x2 = Sha1Hasher().add(outer.data(), outer.size()).digest();
    std::array<uint8_t, 2 * SHA1_DIGEST_SIZE> both;
    std::copy(x1.begin(), x1.end(), both.begin());
    std::copy(x2.begin(), x2.end(), both.begin() + x1.size());
    return std::vector<uint8_t>(both.begin(), both.begin() + static_cast<ptrdiff_t>(e.keyBytes));
}

bool verifierMatches(const StandardEncryption& e, const AesDecryptor& aes) {
    std::array<uint8_t, 16> verifier = e.encryptedVerifier;
    std::array<uint8_t, 32> hash = e.encryptedVerifierHash;
    aes.decrypt(verifier.data(), verifier.size());
    aes.decrypt(hash.data(), hash.size());
    const Sha1 expected = Sha1Hasher().add(verifier.data(), verifier.size()).digest();
    return std::equal(expected.begin(), expected.end(), hash.begin());
}

// Reads and decrypts the EncryptedPackage stream: its stated size, then whole AES blocks.
// `fileBytes` (the container's size) bounds what the stream may claim to hold.
// The package is read and decrypted this much at a time: a multiple of the block size and of
// agile encryption's segments.
constexpr size_t kPackageChunk = size_t{1} << 20;
constexpr size_t kAgileSegment = 4096;

// `decryptAt` decrypts in place whole blocks at an offset in the encrypted bytes.
using PackageDecryptor = std::function<void(uint64_t offset, uint8_t* data, size_t size)>;

std::string decryptStream(GsfInput* package, gsf_off_t fileBytes, const PackageDecryptor& decryptAt,
                          const std::filesystem::path& path) {
    const gsf_off_t streamBytes = gsf_input_size(package);
    if (streamBytes < 8 || streamBytes > fileBytes) throw Damaged{};
    std::array<uint8_t, 8> head{};
    if (!gsf_input_read(package, head.size(), head.data())) throw Damaged{};
    const uint64_t stated = le64(head.data());
    if (stated > kMaxEncryptedPackageBytes) throw ReadError::cannotOpen(path, Cause::TooLarge);
    // The package is padded to whole blocks; bytes after them are left alone.
    const uint64_t blocks = (stated + 15) / 16 * 16;
    if (blocks > static_cast<uint64_t>(streamBytes) - 8) throw Damaged{};

    std::string out;
    try {
        out.resize(static_cast<size_t>(blocks));
    } catch (const std::bad_alloc&) {
        throw ReadError::cannotOpen(path, Cause::OutOfMemory,
                                    "there is not enough memory to open it");
    }
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    for (size_t at = 0; at < out.size(); at += kPackageChunk) {
        const size_t n = std::min(kPackageChunk, out.size() - at);
        if (!gsf_input_read(package, n, bytes + at)) throw Damaged{};
        decryptAt(at, bytes + at, n);
    }
    out.resize(static_cast<size_t>(stated));
    return out;
}

}  // namespace

bool holdsEncryptedPackage(const OleContainer& ole) {
    return ole.findStream("EncryptionInfo") >= 0 || ole.findStream("EncryptedPackage") >= 0;
}

bool holdsEncryptedPackage(const std::filesystem::path& path) {
    try {
        return holdsEncryptedPackage(OleContainer(path));
    } catch (const ReadError&) {
        return false;
    }
}

std::shared_ptr<const std::string> decryptPackage(const OleContainer& ole,
                                                  std::u16string_view password) {
    const std::filesystem::path& path = ole.path();
    if (!ole.isOle()) throw ReadError::cannotOpen(path, Cause::Damaged);
    try {
        const GsfInputPtr info = ole.openStream(ole.findStream("EncryptionInfo"));
        const GsfInputPtr package = ole.openStream(ole.findStream("EncryptedPackage"));
        if (!info || !package) throw Damaged{};
        const Encryption encryption = readEncryptionInfo(info.get());
        PackageDecryptor decryptAt;
        if (const auto* standard = std::get_if<StandardEncryption>(&encryption)) {
            auto aes = std::make_shared<const AesDecryptor>(deriveKey(*standard, password));
            if (!verifierMatches(*standard, *aes)) return nullptr;
            // One run of ECB blocks.
            decryptAt = [aes](uint64_t, uint8_t* data, size_t size) { aes->decrypt(data, size); };
        } else if (const auto* agile = std::get_if<AgileEncryption>(&encryption)) {
            const std::optional<std::vector<uint8_t>> key = agilePackageKey(*agile, password);
            if (!key) return nullptr;
            // Segments of 4096 bytes, each CBC with an IV from the salt and its number.
            auto aes = std::make_shared<const AesDecryptor>(*key);
            decryptAt = [aes, data = agile->data](uint64_t offset, uint8_t* bytes, size_t size) {
                for (size_t at = 0; at < size; at += kAgileSegment) {
                    const auto segment = static_cast<uint32_t>((offset + at) / kAgileSegment);
                    const std::vector<uint8_t> iv =
                        Hasher(data.hash).add(data.salt).addLe32(segment).digest();
                    aes->decryptCbc(bytes + at, std::min(kAgileSegment, size - at), ivOf(iv));
                }
            };
        } else {
            return nullptr;
        }
        return std::make_shared<const std::string>(
            decryptStream(package.get(), static_cast<gsf_off_t>(ole.fileSize()), decryptAt, path));
    } catch (const Damaged&) {
        throw ReadError::cannotOpen(path, Cause::Damaged);
    }
}

}  // namespace kestrium::sheets
