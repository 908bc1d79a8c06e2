// RC4 decryption of xls workbook streams, in the two schemes xls files use: the original one
// (MD5-derived keys, FILEPASS version 1.1) and the CryptoAPI one (SHA-1-derived keys, versions
// 2.2 to 4.2). Both re-key every 1024 bytes of the stream from the block's number, which is what
// lets the reader decrypt a sheet's records wherever the sheet starts.
#include "office_crypto.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sheets/io/little_endian.h"

namespace kestrium::sheets {
namespace {

constexpr size_t kBlockBytes = 1024;

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (const char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::array<uint8_t, MD5_DIGEST_SIZE> md5(const std::vector<uint8_t>& data) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.size(), data.data());
    std::array<uint8_t, MD5_DIGEST_SIZE> out{};
    md5_digest(&ctx, out.size(), out.data());
    return out;
}

std::array<uint8_t, SHA1_DIGEST_SIZE> sha1(const std::vector<uint8_t>& data) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.size(), data.data());
    std::array<uint8_t, SHA1_DIGEST_SIZE> out{};
    sha1_digest(&ctx, out.size(), out.data());
    return out;
}

using Key = std::vector<uint8_t>;

// The cipher over the stream: the key of each 1024-byte block comes from the block's number, and
// within a block the key stream runs from the block's first byte, so decrypting at an offset means
// keying for its block and passing over the bytes before it. Reading forwards, as the reader does,
// keeps the cipher's place instead.
class Rc4Decryptor : public BiffDecryptor {
public:
    void decrypt(uint64_t offset, uint8_t* data, size_t size) override {
        while (size > 0) {
            const uint64_t block = offset / kBlockBytes;
            const auto at = static_cast<size_t>(offset % kBlockBytes);
            if (!m_keyed || block != m_block || at < m_position) startBlock(block);
            if (at > m_position) {
                std::array<uint8_t, kBlockBytes> skipped{};
                arcfour_crypt(&m_cipher, at - m_position, skipped.data(), skipped.data());
            }
            const size_t n = std::min(size, kBlockBytes - at);
            arcfour_crypt(&m_cipher, n, data, data);
            m_position = at + n;
            data += n;
            size -= n;
            offset += n;
        }
    }

    // Decrypts the verifier and its hash as the file keeps them (one run of the first block's key
    // stream) and checks that the hash is the verifier's: true when the password is the file's.
    template <typename Hash>
    bool verify(const uint8_t* verifier, const uint8_t* verifierHash, size_t hashBytes, Hash hash) {
        std::vector<uint8_t> plain(verifier, verifier + 16);
        plain.insert(plain.end(), verifierHash, verifierHash + hashBytes);
        startBlock(0);
        arcfour_crypt(&m_cipher, plain.size(), plain.data(), plain.data());
        m_keyed = false;
        const auto expected = hash(std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
        return hashBytes <= expected.size() &&
               std::equal(plain.begin() + 16, plain.end(), expected.begin());
    }

protected:
    virtual Key keyOf(uint32_t block) const = 0;

private:
    void startBlock(uint64_t block) {
        const Key key = keyOf(static_cast<uint32_t>(block));
        arcfour_set_key(&m_cipher, key.size(), key.data());
        m_block = block;
        m_position = 0;
        m_keyed = true;
    }

    arcfour_ctx m_cipher{};
    bool m_keyed = false;
    uint64_t m_block = 0;
    size_t m_position = 0;
};

// FILEPASS version 1.1: MD5 of the password, mixed 16 times with the salt, cut to 40 bits; each
// block's 128-bit key is the MD5 of that and the block number.
class Md5Rc4Decryptor : public Rc4Decryptor {
public:
    Md5Rc4Decryptor(std::u16string_view password, const uint8_t* salt) {
        const auto h0 = md5(utf16le(password));
        std::vector<uint8_t> mixed;
        for (int i = 0; i < 16; ++i) {
            mixed.insert(mixed.end(), h0.begin(), h0.begin() + 5);
            mixed.insert(mixed.end(), salt, salt + 16);
        }
        const auto h1 = md5(mixed);
        std::copy(h1.begin(), h1.begin() + 5, m_base.begin());
    }

private:
    Key keyOf(uint32_t block) const override {
        std::vector<uint8_t> data(m_base.begin(), m_base.end());
        appendLe32(data, block);
        const auto h = md5(data);
        return Key(h.begin(), h.end());
    }
    std::array<uint8_t, 5> m_base{};
};

// FILEPASS versions 2.2 to 4.2 (CryptoAPI): SHA-1 of the salt and the password; each block's key
// is the SHA-1 of that and the block number, cut to the key size. A 40-bit key is padded with
// zero bytes to 128 bits, as CryptoAPI does.
class Sha1Rc4Decryptor : public Rc4Decryptor {
public:
    Sha1Rc4Decryptor(std::u16string_view password, const uint8_t* salt, size_t keyBytes)
        : m_keyBytes(keyBytes) {
        std::vector<uint8_t> data(salt, salt + 16);
        const std::vector<uint8_t> text = utf16le(password);
        data.insert(data.end(), text.begin(), text.end());
        m_base = sha1(data);
    }

private:
    Key keyOf(uint32_t block) const override {
        std::vector<uint8_t> data(m_base.begin(), m_base.end());
        appendLe32(data, block);
        const auto h = sha1(data);
        Key key(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(m_keyBytes));
        if (m_keyBytes == 5) key.resize(16, 0);
        return key;
    }
    std::array<uint8_t, SHA1_DIGEST_SIZE> m_base{};
    size_t m_keyBytes;
};

}  // namespace

std::unique_ptr<BiffDecryptor> biffDecryptor(std::span<const uint8_t> filePass,
                                             std::u16string_view password) {
    // wEncryptionType 0 is XOR obfuscation, which is not read here.
    if (filePass.size() < 6 || le16(filePass.data()) != 1) return nullptr;
    const uint16_t major = le16(filePass.data() + 2);
    const uint16_t minor = le16(filePass.data() + 4);
    const uint8_t* p = filePass.data() + 6;
    const size_t left = filePass.size() - 6;
    if (major == 1 && minor == 1) {
        if (left < 48) return nullptr;
        auto d = std::make_unique<Md5Rc4Decryptor>(password, p);
        const auto hash = [](const std::vector<uint8_t>& v) { return md5(v); };
        if (!d->verify(p + 16, p + 32, 16, hash)) return nullptr;
        return d;
    }
    if (major >= 2 && major <= 4 && minor == 2) {
        // Flags (4 bytes), the header's size (4), the header, then the verifier.
        if (left < 8) return nullptr;
        const uint32_t headerBytes = le32(p + 4);
        if (headerBytes < 32 || headerBytes > left - 8) return nullptr;
        const uint8_t* header = p + 8;
        constexpr uint32_t kRc4 = 0x6801;
        constexpr uint32_t kSha1 = 0x8004;
        const uint32_t algorithm = le32(header + 8);
        const uint32_t hashAlgorithm = le32(header + 12);
        uint32_t keyBits = le32(header + 16);
        if (keyBits == 0) keyBits = 40;
        if ((algorithm != kRc4 && algorithm != 0) ||
            (hashAlgorithm != kSha1 && hashAlgorithm != 0) || keyBits < 40 || keyBits > 128 ||
            keyBits % 8 != 0) {
            return nullptr;
        }
        const uint8_t* verifier = header + headerBytes;
        const size_t verifierLeft = left - 8 - headerBytes;
        // Salt size (16), salt, encrypted verifier (16), hash size (20), encrypted hash.
        if (verifierLeft < 4 + 16 + 16 + 4 + 20 || le32(verifier) != 16 ||
            le32(verifier + 36) != SHA1_DIGEST_SIZE) {
            return nullptr;
        }
        auto d = std::make_unique<Sha1Rc4Decryptor>(password, verifier + 4, keyBits / 8);
        const auto hash = [](const std::vector<uint8_t>& v) { return sha1(v); };
        if (!d->verify(verifier + 20, verifier + 40, SHA1_DIGEST_SIZE, hash)) return nullptr;
        return d;
    }
    return nullptr;
}

}  // namespace kestrium::sheets
