// Encrypted xlsx workbooks: those encrypted with the file format's default password open and read
// like any other; those under another password stay refused as password-protected; damaged
// encryption fields and packages give an error, never a crash. Besides samples from public
// projects, the test encrypts packages of its own (Standard encryption, written here with nettle
// and libgsf) so that every field can be varied.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sheets/crypto/encrypted_package.h"
#include "sheets/io/ole_container.h"
#include "sheets/readers.h"
#include "sheets/open_workbook.h"
#include "corpus.h"
#include "ole_file_writer.h"
#include "sheet_text.h"

namespace kestrium::sheets {
namespace {

using fixtures::readAll;
using fixtures::Sheet;

namespace fs = std::filesystem;

// A corpus sample encrypted under the default password; the tests that use it skip when the corpus
// or this file is absent.
const fs::path kSample = kestrium::test::corpusFile("ExcelDataReader/TestExcel_2040.xlsx");

// The error met opening and reading every sheet of `path`, or nothing.
std::optional<ReadError> errorOf(const fs::path& path) {
    // Opening and reading every sheet both sit inside the try, because damage inside a decrypted
    // package may only come to light once a sheet is read.
    try {
        auto book = openWorkbook(path);
        readAll(*book);
    } catch (const ReadError& e) {
        return e;
    }
    return std::nullopt;
}

// GTEST_SKIP returns from the enclosing test function, so inside a loop the first missing file
// also skips the rest of the test.
#define SKIP_WITHOUT(path)          \
    KESTRIUM_SKIP_WITHOUT_CORPUS(); \
    if (!fs::exists(path)) GTEST_SKIP() << "not in this checkout: " << (path)

// Little-endian, lowest byte first: 0x01020304 gives the bytes 04 03 02 01.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
// Low 32 bits first, which makes an 8-byte little-endian field.
std::string le64(uint64_t v) {
    return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32));
}

// The raw 20-byte SHA-1 digest, not hex.
std::string sha1(const std::string& data) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&ctx, out.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// AES-ECB encryption of whole blocks.
std::string aesEncrypt(const std::string& key, std::string data) {
    // `data` must be a whole number of 16-byte blocks; it is encrypted in place in its own copy,
    // which is then returned.
    auto* d = reinterpret_cast<uint8_t*>(data.data());
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    // Keys of 16 and 24 bytes choose AES-128 and AES-192; any other size takes the AES-256 branch.
    if (key.size() == 16) {
        aes128_ctx c;
        aes128_set_encrypt_key(&c, k);
        aes128_encrypt(&c, data.size(), d, d);
    } else if (key.size() == 24) {
        aes192_ctx c;
        aes192_set_encrypt_key(&c, k);
        aes192_encrypt(&c, data.size(), d, d);
    } else {
        aes256_ctx c;
        aes256_set_encrypt_key(&c, k);
        aes256_encrypt(&c, data.size(), d, d);
    }
    return data;
}

// The two streams of a package encrypted with Standard encryption.
struct Streams {
    // The EncryptionInfo stream's bytes.
    std::string info;
    // The EncryptedPackage stream: an 8-byte stated size, then the ciphertext.
    std::string package;
};

// The header size follows the 4-byte version and 4-byte flags; the header itself starts at 12,
// with its algorithm field 8 bytes in and its key size 16 bytes in.
constexpr size_t kHeaderSizeAt = 8;  // offsets in the EncryptionInfo stream
constexpr size_t kAlgAt = 12 + 8;
constexpr size_t kKeyBitsAt = 12 + 16;

// Encrypts `zip` under `password` with a fixed salt and a fixed verifier, so each run gives the
// same bytes and the damage cases can patch fields at known offsets.
Streams encryptStandard(const std::string& zip, std::u16string_view password, unsigned keyBits) {
    const std::string salt = "0123456789abcdef";
    std::string buffer = salt;
    // The password enters as UTF-16 little-endian, low byte first.
    for (const char16_t ch : password) {
        buffer += static_cast<char>(ch);
        buffer += static_cast<char>(ch >> 8);
    }
    std::string h = sha1(buffer);
    // 50,000 rounds, each one hashing the 4-byte round number followed by the previous hash.
    for (uint32_t i = 0; i < 50000; ++i) h = sha1(le32(i) + h);
    // Block number 0 is appended for the final hash.
    const std::string final = sha1(h + le32(0));
    // The 20-byte hash is XORed into 64 bytes of 0x36 and into 64 bytes of 0x5C; the two SHA-1s
    // together give 40 bytes, and the key is their first keyBits/8 bytes: 16 for 128 bits, 32 of
    // the 40 for 256.
    std::string inner(64, '\x36'), outer(64, '\x5C');
    for (size_t i = 0; i < final.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ final[i]);
        outer[i] = static_cast<char>(outer[i] ^ final[i]);
    }
    const std::string key = (sha1(inner) + sha1(outer)).substr(0, keyBits / 8);

    const std::string verifier = "a verifier 16 by";
    // The 20-byte SHA-1 is padded with 12 zeros to 32 bytes, which makes two whole AES blocks.
    std::string verifierHash = sha1(verifier) + std::string(12, '\0');
    // The algorithm identifier that goes with the key size; one damage case overwrites it at
    // kAlgAt.
    const uint32_t alg = keyBits == 128 ? 0x660E : keyBits == 192 ? 0x660F : 0x6610;
    // The provider name "MS" in UTF-16 with its terminating zero is 6 bytes, which makes the
    // header 8 × 4 + 6 = 38 bytes.
    const std::string csp = std::string("M\0S\0\0\0", 6);
    const std::string header = le32(0x24) + le32(0) + le32(alg) + le32(0x8004) + le32(keyBits) +
                               le32(0x18) + le32(0) + le32(0) + csp;
    Streams s;
    // Version, flags and header size, then the header, then salt size 16 and the salt, the 16-byte
    // encrypted verifier, hash size 20 and the 32-byte encrypted hash: 72 bytes after the header.
    s.info = le32(0x00020003) + le32(0x24) + le32(static_cast<uint32_t>(header.size())) + header +
             le32(16) + salt + aesEncrypt(key, verifier) + le32(20) + aesEncrypt(key, verifierHash);
    std::string padded = zip;
    // Zero-padded to whole blocks, so 1000 bytes become 1008, while the stated size stays 1000 and
    // the reader drops the padding.
    padded.resize((zip.size() + 15) / 16 * 16, '\0');
    s.package = le64(zip.size()) + aesEncrypt(key, padded);
    return s;
}

// Hashes with any nettle hash through its meta table; the context is a byte buffer of the size the
// hash asks for.
std::string hashWith(const nettle_hash& h, const std::string& data) {
    std::vector<uint8_t> ctx(h.context_size);
    h.init(ctx.data());
    h.update(ctx.data(), data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(h.digest_size, '\0');
    h.digest(ctx.data(), out.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Raw base64 with padding: 16 bytes give 24 characters.
std::string base64(const std::string& data) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
    base64_encode_raw(out.data(), data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    return out;
}

// Cut or padded with 0x36, as agile encryption fits hashes to keys and IVs.
std::string fitted(std::string s, size_t size) {
    // For example, a 64-byte SHA-512 hash is cut to 32 bytes for an AES-256 key, and the 16-byte
    // password salt passes unchanged as a 16-byte IV.
    s.resize(size, '\x36');
    return s;
}

std::string cbcEncrypt(const std::string& key, std::string iv, std::string data) {
    // CBC with zero padding: each 16-byte block is XORed with the previous ciphertext block (with
    // `iv` for the first block) and then encrypted, so a 20-byte SHA-1 input comes out as 32
    // bytes.
    data.resize((data.size() + 15) / 16 * 16, '\0');
    for (size_t at = 0; at < data.size(); at += 16) {
        for (size_t i = 0; i < 16; ++i) data[at + i] = static_cast<char>(data[at + i] ^ iv[i]);
        iv = aesEncrypt(key, data.substr(at, 16));
        data.replace(at, 16, iv);
    }
    return data;
}

// A package encrypted with agile encryption, the password key and the package key alike with
// `hash` and AES of `keyBits` bits, hashed `spinCount` times (office applications use 100,000).
Streams encryptAgile(const std::string& zip, std::u16string_view password, const nettle_hash& hash,
                     const char* hashName, unsigned keyBits, unsigned spinCount = 1000) {
    const size_t keyBytes = keyBits / 8;
    const std::string keySalt = "key data salt 16", passwordSalt = "password salt 16";
    // A fixed package key cut to the key size: 16, 24 or all 32 bytes.
    const std::string packageKey = fitted("the package's own key, 32 bytes!", keyBytes);
    std::string buffer = passwordSalt;
    for (const char16_t ch : password) {
        buffer += static_cast<char>(ch);
        buffer += static_cast<char>(ch >> 8);
    }
    // The spun password hash, as in Standard encryption but with the chosen hash and `spinCount`
    // rounds.
    std::string h = hashWith(hash, buffer);
    for (uint32_t i = 0; i < spinCount; ++i) h = hashWith(hash, le32(i) + h);
    // Each of the three encrypted values gets its own key: the spun hash with an 8-byte block
    // constant appended, hashed once more and fitted to the key size.
    const auto keyFor = [&](const char* block) {
        return fitted(hashWith(hash, h + std::string(block, 8)), keyBytes);
    };
    // All three values use the password salt as their IV.
    const std::string iv = fitted(passwordSalt, 16);
    const std::string verifier = "verifier input!!";
    // A reader that derives the same keys decrypts this input, hashes it and compares the result
    // with the decrypted hash value; the third value gives it the package key.
    const std::string verifierInput =
        cbcEncrypt(keyFor("\xFE\xA7\xD2\x76\x3B\x4B\x9E\x79"), iv, verifier);
    const std::string verifierValue =
        cbcEncrypt(keyFor("\xD7\xAA\x0F\x6D\x30\x61\x34\x4E"), iv, hashWith(hash, verifier));
    const std::string keyValue =
        cbcEncrypt(keyFor("\x14\x6E\x0B\xE7\xAB\xAC\xD0\xD6"), iv, packageKey);

    // keyData and the password's encryptedKey carry the same algorithm attributes, and keyData
    // comes first, so a text edit of the first match changes only keyData.
    const std::string params = "blockSize=\"16\" keyBits=\"" + std::to_string(keyBits) +
                               "\" hashSize=\"" + std::to_string(hash.digest_size) +
                               "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
                               "hashAlgorithm=\"" +
                               hashName + "\" saltSize=\"16\"";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<keyData " +
        params + " saltValue=\"" + base64(keySalt) +
        "\"/>"
        "<keyEncryptors><keyEncryptor "
        "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<p:encryptedKey spinCount=\"" +
        std::to_string(spinCount) + "\" " + params + " saltValue=\"" + base64(passwordSalt) +
        "\" encryptedVerifierHashInput=\"" + base64(verifierInput) +
        "\" encryptedVerifierHashValue=\"" + base64(verifierValue) + "\" encryptedKeyValue=\"" +
        base64(keyValue) + "\"/></keyEncryptor></keyEncryptors></encryption>";
    Streams s;
    // Version, then flags, then the XML with no length field in front of it.
    s.info = le32(0x00040004) + le32(0x40) + xml;
    s.package = le64(zip.size());
    // The package is encrypted in 4096-byte segments, each under its own IV: the hash of the key
    // salt and the segment's little-endian index, cut to 16 bytes. A 5000-byte zip gives segment 0
    // of 4096 bytes and segment 1 of 904 bytes, padded to 912.
    for (size_t at = 0, segment = 0; at < zip.size(); at += 4096, ++segment) {
        const std::string segmentIv =
            fitted(hashWith(hash, keySalt + le32(static_cast<uint32_t>(segment))), 16);
        s.package += cbcEncrypt(packageKey, segmentIv, zip.substr(at, 4096));
    }
    return s;
}

// A small xlsx package: shared strings, and one sheet of `rows` rows stored without compression
// so that a few thousand rows make a package of megabytes.
struct Package {
    // The zip file's bytes.
    std::string bytes;
    // The sheets and lines a reader must give back.
    std::vector<Sheet> sheets;
};

Package makePackage(int rows) {
    const std::string ns = "http://schemas.openxmlformats.org/";
    const std::string rel = ns + "officeDocument/2006/relationships/";
    Package p;
    Sheet data{"Data", {}};
    std::string sheet = "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        // Column A refers to shared string r % 2, where index 0 is "even" and 1 is "odd", so row 1
        // reads "odd"; column B holds inline text.
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) +
                 "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>row " + n +
                 " of the encrypted sheet</t></is></c></row>";
        data.lines.push_back((r % 2 ? "odd" : "even") + std::string("\trow ") + n +
                             " of the encrypted sheet");
    }
    sheet += "</sheetData></worksheet>";
    p.sheets.push_back(std::move(data));
    // Relationships from the package root to the workbook, and from the workbook to the sheet and
    // to the shared strings.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels", "<Relationships xmlns=\"" + ns +
                            "package/2006/relationships\"><Relationship Id=\"r1\" Type=\"" + rel +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" +
                                rel.substr(0, rel.size() - 1) +
                                "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"r1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + ns +
             "package/2006/relationships\"><Relationship Id=\"r1\" Type=\"" + rel +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" + rel +
             "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + ns +
                                     "spreadsheetml/2006/main\"><si><t>even</t></si><si><t>odd</t>"
                                     "</si></sst>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory source that libzip writes the archive into.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    // Kept so that it outlives zip_close, which would otherwise free it, and can be read back
    // afterwards.
    zip_source_keep(source);
    for (const auto& [name, text] : parts) {
        const zip_int64_t index =
            zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
        // Stored, not deflated, so the sheet's full size carries into the package.
        if (name.ends_with("sheet1.xml")) zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(zip), 0);
    zip_stat_t st;
    // After zip_close the source holds the finished archive, whose size and bytes are read back
    // here.
    zip_source_stat(source, &st);
    p.bytes.resize(st.size);
    zip_source_open(source);
    zip_source_read(source, p.bytes.data(), p.bytes.size());
    zip_source_close(source);
    zip_source_free(source);
    return p;
}

class EncryptedFiles : public ::testing::Test {
protected:
    // One directory per process and per test, so parallel runs and tests keep their files apart;
    // TearDown removes it with everything in it.
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("encrypted-package-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // An OLE compound file holding the given streams.
    fs::path writeOle(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& streams) {
        const fs::path p = m_dir / name;
        kestrium::sheets::fixtures::writeOleFile(p, streams);
        return p;
    }
    fs::path writeEncrypted(const std::string& name, const Streams& s) {
        return writeOle(name, {{"EncryptionInfo", s.info}, {"EncryptedPackage", s.package}});
    }

    struct DamageCase {
        const char* name;
        std::function<void(Streams&)> damage;
        std::optional<Cause> cause;  // none: the workbook opens and reads
    };
    // Each case's damage done to `good`: the workbook opens, or fails naming the file and cause.
    template <size_t N>
    void expectCauses(const Streams& good, const DamageCase (&cases)[N]) {
        // Each case starts from a fresh copy of `good` and overwrites the same damaged.xlsx.
        for (const DamageCase& c : cases) {
            SCOPED_TRACE(c.name);
            Streams s = good;
            c.damage(s);
            const fs::path path = writeEncrypted("damaged.xlsx", s);
            const auto error = errorOf(path);
            if (!c.cause) {
                // `error` is dereferenced only when the expectation has failed, that is, when an
                // error is present.
                EXPECT_FALSE(error) << error->what();
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->path(), path);
                if (error->sheet()) {
                    // Damage inside a decrypted package is met by the sheet's reader, in its own
                    // words after the cause's.
                    EXPECT_NE(std::string_view(error->what()).find(causeText(*c.cause)),
                              std::string_view::npos)
                        << error->what();
                } else {
                    // An error met before any sheet is compared by its cause alone.
                    EXPECT_EQ(error->cause(), *c.cause) << error->what();
                }
            }
        }
    }

    fs::path m_dir;
};

}  // namespace

// The default password decrypts the sample without one being given; the expected text is what the
// sample's own application shows.
TEST(EncryptedPackage, SampleWithTheDefaultPasswordReadsAsItsApplicationShowsIt) {
    SKIP_WITHOUT(kSample);
    auto book = openWorkbook(kSample);
    const std::vector<Sheet> expected = {
        {"Sheet1", {"Name\tId\tEducation", "Kathiravan\t100\tM.S"}},
        {"Sheet2", {}},
        {"Sheet3", {}},
    };
    EXPECT_EQ(readAll(*book), expected);
}

TEST(EncryptedPackage, OtherPasswordsAreStillRefusedAsPasswordProtected) {
    // These files use the password "password", not the default one, so each must stop at the
    // Encrypted refusal with exactly this message.
    for (const char* name : {"ExcelDataReader/standard_AES128_SHA1_ECB_pwd_password.xlsx",
                             "ExcelDataReader/agile_AES256_SHA512_CBC_pwd_password.xlsx",
                             "ExcelDataReader/agile_AES128_SHA1_CBC_pwd_password.xlsb",
                             "calamine/pass_protected.xlsx"}) {
        const fs::path path = kestrium::test::corpusFile(name);
        SKIP_WITHOUT(path);
        const auto error = errorOf(path);
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->cause(), Cause::Encrypted) << name;
        EXPECT_EQ(std::string(error->what()),
                  "cannot open '" + path.string() + "': the workbook is protected with a password")
            << name;
    }
}

TEST(EncryptedPackage, TheRightPasswordOpensPackagesWrittenByOfficeApplications) {
    // The key derivations are checked against files written elsewhere under a known password:
    // Standard (AES-128, SHA-1) and agile (AES-256 with SHA-512, AES-128 with SHA-1).
    for (const char* name : {"ExcelDataReader/standard_AES128_SHA1_ECB_pwd_password.xlsx",
                             "ExcelDataReader/agile_AES256_SHA512_CBC_pwd_password.xlsx",
                             "ExcelDataReader/agile_AES128_SHA1_CBC_pwd_password.xlsb"}) {
        SCOPED_TRACE(name);
        const fs::path path = kestrium::test::corpusFile(name);
        SKIP_WITHOUT(path);
        const OleContainer ole(path);
        // With no password given, only the default is tried, and it fails here, so the result is
        // null.
        EXPECT_TRUE(decryptPackage(ole) == nullptr);
        const auto package = decryptPackage(ole, u"password");
        ASSERT_NE(package, nullptr);
        // A decrypted package is a zip and begins with the local file header signature.
        ASSERT_TRUE(package->starts_with("PK\x03\x04"));
        // .xlsb packages are only checked to decrypt; the reading below is done for xlsx only.
        if (path.extension() == ".xlsb") continue;
        // The package, already decrypted, is handed straight to the xlsx reader.
        auto book = openOoxmlWorkbook(path, package);
        std::vector<fixtures::Sheet> sheets;
        EXPECT_NO_THROW(sheets = readAll(*book));
        EXPECT_FALSE(sheets.empty());
    }
}

TEST(EncryptedPackage, DamagedSampleFailsCleanly) {
    SKIP_WITHOUT(kSample);
    std::ifstream in(kSample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path dir =
        fs::temp_directory_path() / ("encrypted-sample-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Cut to half, to all but the last 512 bytes, and to the first 4096 bytes; each one must give
    // an error.
    for (const size_t keep : {bytes.size() / 2, bytes.size() - 512, size_t{4096}}) {
        const fs::path path = dir / ("cut-" + std::to_string(keep) + ".xlsx");
        std::ofstream(path, std::ios::binary) << bytes.substr(0, keep);
        EXPECT_TRUE(errorOf(path)) << keep;
    }
    fs::remove_all(dir);
}

TEST_F(EncryptedFiles, EveryAesKeySizeReadsAndLargePackagesReadWhole) {
    const Package small = makePackage(3);
    // Some megabytes: the package is read and decrypted in pieces.
    const Package large = makePackage(40000);
    // 3 << 20 bytes is 3 MiB; the package must reach that size before the test means anything.
    ASSERT_GT(large.bytes.size(), size_t{3} << 20);
    const struct {
        const Package* package;
        unsigned keyBits;
    } cases[] = {{&small, 128}, {&small, 192}, {&small, 256}, {&large, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyBits);
        const fs::path path =
            writeEncrypted("book" + std::to_string(c.keyBits) + ".xlsx",
                           encryptStandard(c.package->bytes, kDefaultOfficePassword, c.keyBits));
        auto book = openWorkbook(path);
        // Each key size under the default password must give back exactly the sheets that were
        // written.
        EXPECT_EQ(readAll(*book), c.package->sheets);
    }
}

TEST_F(EncryptedFiles, OpeningAnEncryptedPackageOpensTheFileOnce) {
    // The check for an encrypted package and the decryption share one opening of the file,
    // whether the package opens, is refused or is damaged.
    const Package package = makePackage(3);
    Streams cut = encryptStandard(package.bytes, kDefaultOfficePassword, 128);
    // Cut by 32 bytes, two whole blocks, so the decrypted data falls short of the stated size.
    cut.package.resize(cut.package.size() - 32);
    const struct {
        const char* name;
        Streams streams;
        std::optional<Cause> cause;  // none: the workbook opens and reads
    } cases[] = {
        {"default password", encryptStandard(package.bytes, kDefaultOfficePassword, 128),
         std::nullopt},
        {"another password", encryptStandard(package.bytes, u"secret", 128), Cause::Encrypted},
        {"package cut short", cut, Cause::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = writeEncrypted("once.xlsx", c.streams);
        // A process-wide count of containers opened, taken before and after each case.
        const uint64_t before = OleContainer::openedSoFar();
        const auto error = errorOf(path);
        EXPECT_EQ(error ? std::optional(error->cause()) : std::nullopt, c.cause);
        // Exactly one opening for each case: success, refusal and damage alike.
        EXPECT_EQ(OleContainer::openedSoFar() - before, 1u);
    }
}

TEST_F(EncryptedFiles, DamagedEncryptionFailsWithTheRightCause) {
    const Package package = makePackage(50);
    const Streams good = encryptStandard(package.bytes, kDefaultOfficePassword, 128);
    const auto patch32 = [](std::string& s, size_t at, uint32_t v) { s.replace(at, 4, le32(v)); };
    // The info is 12 bytes, the header, then 72 bytes, so info.size()-12-72 is the header size and
    // verifierAt is the salt-size field right after the header. From there, +20 passes the size
    // and the 16-byte salt to the encrypted verifier, and +40 reaches the encrypted hash, whose
    // last byte is at +40+31.
    const size_t verifierAt = 12 + (good.info.size() - 12 - 72);
    // Empty: the case must open and read.
    const std::optional<Cause> kOk;
    // "stated size larger than the stream" writes the stream's own size, 8 bytes more than the
    // ciphertext holds; "past 4 GiB" states 5 << 30 bytes; the padding case still reads because
    // the stated size bounds the output.
    const DamageCase cases[] = {
        {"intact", [](Streams&) {}, kOk},
        {"padding after the last block", [](Streams& s) { s.package += std::string(21, '\x7F'); },
         kOk},
        {"another password",
         [&](Streams& s) { s = encryptStandard(package.bytes, u"secret", 128); }, Cause::Encrypted},
        {"verifier byte flipped", [&](Streams& s) { s.info[verifierAt + 20] ^= 1; },
         Cause::Encrypted},
        {"verifier hash byte flipped", [&](Streams& s) { s.info[verifierAt + 40 + 31] ^= 1; },
         Cause::Encrypted},
        {"RC4 algorithm", [&](Streams& s) { patch32(s.info, kAlgAt, 0x6801); }, Cause::Encrypted},
        {"no AES flag", [&](Streams& s) { patch32(s.info, 4, 0x04); }, Cause::Encrypted},
        {"agile version over a Standard header",
         [&](Streams& s) { patch32(s.info, 0, 0x00040004); }, Cause::Damaged},
        {"key size not the algorithm's", [&](Streams& s) { patch32(s.info, kKeyBitsAt, 256); },
         Cause::Damaged},
        {"header size past the stream",
         [&](Streams& s) { patch32(s.info, kHeaderSizeAt, 0xFFFFFFF0); }, Cause::Damaged},
        {"header size too small", [&](Streams& s) { patch32(s.info, kHeaderSizeAt, 8); },
         Cause::Damaged},
        {"salt size wrong", [&](Streams& s) { patch32(s.info, verifierAt, 0xFFFFFFFF); },
         Cause::Damaged},
        {"information cut short", [](Streams& s) { s.info.resize(s.info.size() - 20); },
         Cause::Damaged},
        {"information of four bytes", [](Streams& s) { s.info.resize(4); }, Cause::Damaged},
        {"package size field cut short", [](Streams& s) { s.package.resize(5); }, Cause::Damaged},
        {"stated size larger than the stream",
         [](Streams& s) { s.package.replace(0, 8, le64(s.package.size())); }, Cause::Damaged},
        {"stated size past 4 GiB",
         [](Streams& s) { s.package.replace(0, 8, le64(uint64_t{5} << 30)); }, Cause::TooLarge},
        {"stated size of every bit",
         [](Streams& s) { s.package.replace(0, 8, std::string(8, '\xFF')); }, Cause::TooLarge},
        {"last block cut", [](Streams& s) { s.package.resize(s.package.size() - 5); },
         Cause::Damaged},
        {"stated size halved",
         [&](Streams& s) { s.package.replace(0, 8, le64(package.bytes.size() / 2)); },
         Cause::Damaged},
        {"stated size zero", [](Streams& s) { s.package.replace(0, 8, le64(0)); }, Cause::Damaged},
        {"package bytes changed", [](Streams& s) { s.package[s.package.size() - 40] ^= 0x55; },
         Cause::Damaged},
        {"package not a zip",
         [&](Streams& s) {
             // This decrypts correctly, but 1000 'x' bytes are not a zip, so the failure comes
             // from reading the package.
             s = encryptStandard(std::string(1000, 'x'), kDefaultOfficePassword, 128);
         },
         Cause::Damaged},
    };
    expectCauses(good, cases);
}

TEST_F(EncryptedFiles, AContainerMissingAStreamIsDamaged) {
    // Each container holds only one of the two streams.
    const Streams s = encryptStandard(makePackage(2).bytes, kDefaultOfficePassword, 128);
    for (const auto& streams :
         {std::vector<std::pair<std::string, std::string>>{{"EncryptionInfo", s.info}},
          {{"EncryptedPackage", s.package}}}) {
        const fs::path path = writeOle("half.xlsx", streams);
        const auto error = errorOf(path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->cause(), Cause::Damaged) << error->what();
    }
}

TEST_F(EncryptedFiles, AgileEncryptionReadsUnderTheDefaultPassword) {
    const Package small = makePackage(3);
    // Some megabytes: many segments, read in pieces of many segments each.
    const Package large = makePackage(40000);
    const struct {
        const Package* package;
        const nettle_hash* hash;
        const char* hashName;
        unsigned keyBits;
    } cases[] = {{&small, &nettle_sha1, "SHA1", 128},
                 {&small, &nettle_sha256, "SHA256", 192},
                 {&small, &nettle_sha384, "SHA384", 256},
                 {&large, &nettle_sha512, "SHA512", 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hashName);
        const fs::path path = writeEncrypted(
            std::string("agile-") + c.hashName + ".xlsx",
            encryptAgile(c.package->bytes, kDefaultOfficePassword, *c.hash, c.hashName, c.keyBits));
        auto book = openWorkbook(path);
        EXPECT_EQ(readAll(*book), c.package->sheets);
    }
}

TEST_F(EncryptedFiles, DamagedAgileEncryptionFailsWithTheRightCause) {
    // 500 rows make the stored sheet span several 4096-byte segments, so the segment-damage case
    // has a second segment to change.
    const Package package = makePackage(500);
    const Streams good =
        encryptAgile(package.bytes, kDefaultOfficePassword, nettle_sha512, "SHA512", 256);
    // Replaces the first `from` in the XML by `to`.
    const auto edit = [](std::string from, std::string to) {
        return [from, to](Streams& s) {
            const size_t at = s.info.find(from);
            // An ASSERT inside the lambda leaves only the lambda; the case then runs on unedited
            // XML, with the failure already recorded.
            ASSERT_NE(at, std::string::npos) << from;
            s.info.replace(at, from.size(), to);
        };
    };
    const std::optional<Cause> kOk;
    // Because `edit` changes only the first match, the algorithm and size edits hit keyData, while
    // spinCount and the verifier attributes exist only on encryptedKey; "a segment changed" flips
    // byte 100 of the second segment, past the 8-byte size and the first 4096 bytes.
    const DamageCase cases[] = {
        {"intact", [](Streams&) {}, kOk},
        {"another password",
         [&](Streams& s) {
             s = encryptAgile(package.bytes, u"secret", nettle_sha512, "SHA512", 256);
         },
         Cause::Encrypted},
        {"a hash not read here", edit("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"WHIRLPOOL\""),
         Cause::Encrypted},
        {"a cipher not read here", edit("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"3DES\""),
         Cause::Encrypted},
        {"certificate only", edit("<p:encryptedKey ", "<p:encryptedKeyOther "), Cause::Encrypted},
        {"spin count past the format's", edit("spinCount=\"1000\"", "spinCount=\"4000000000\""),
         Cause::Damaged},
        {"spin count not a number", edit("spinCount=\"1000\"", "spinCount=\"-1\""), Cause::Damaged},
        {"key size not AES's", edit("keyBits=\"256\"", "keyBits=\"100\""), Cause::Damaged},
        {"hash size not the hash's", edit("hashSize=\"64\"", "hashSize=\"20\""), Cause::Damaged},
        {"block size not AES's", edit("blockSize=\"16\"", "blockSize=\"8\""), Cause::Damaged},
        {"salt not base64", edit("saltValue=\"", "saltValue=\"!*"), Cause::Damaged},
        {"salt size not the salt's", edit("saltSize=\"16\"", "saltSize=\"4096\""), Cause::Damaged},
        {"encrypted key cut short", edit("encryptedKeyValue=\"", "encryptedKeyValue=\"AAAA"),
         Cause::Damaged},
        {"verifier hash missing", edit("encryptedVerifierHashValue=\"", "x=\""), Cause::Damaged},
        {"XML cut short", [](Streams& s) { s.info.resize(s.info.size() / 2); }, Cause::Damaged},
        {"stated size larger than the stream",
         [](Streams& s) { s.package.replace(0, 8, le64(s.package.size())); }, Cause::Damaged},
        {"last block cut", [](Streams& s) { s.package.resize(s.package.size() - 5); },
         Cause::Damaged},
        {"a segment changed", [](Streams& s) { s.package[8 + 4096 + 100] ^= 0x55; },
         Cause::Damaged},
    };
    // Each damage must give the listed cause, or none where the workbook still reads.
    expectCauses(good, cases);
}

}  // namespace kestrium::sheets
