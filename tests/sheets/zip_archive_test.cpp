// Reading parts of a zip package: deflated and stored parts give back exactly what was written,
// whatever the size of each read; a part whose bytes do not match the directory's CRC-32, or
// whose deflate stream stops short, hands out what it inflated and then fails as damaged; a part
// past its inflate bound fails as too large.
#include "sheets/io/zip_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sheets/workbook.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

// Text that deflate squeezes only a little, so the stream runs over many blocks.
std::string sampleText(size_t bytes) {
    std::string out;
    uint64_t x = 0x2545F4914F6CDD1DULL;
    while (out.size() < bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out += "<c r=\"A" + std::to_string(x % 1000000) + "\"><v>" + std::to_string(x >> 44) +
               "</v></c>";
    }
    out.resize(bytes);
    return out;
}

// A package of one part, written with libzip, whose headers can then be altered.
class OnePartZip {
public:
    OnePartZip(const std::string& content, bool deflate) {
        m_path = fs::temp_directory_path() / ("zip_archive_test_" + std::to_string(::getpid()) +
                                              "_" + std::to_string(s_counter++) + ".zip");
        int error = 0;
        zip_t* zip = zip_open(m_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip, nullptr);
        const zip_int64_t index = zip_file_add(
            zip, "part.xml", zip_source_buffer(zip, content.data(), content.size(), 0), 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        EXPECT_EQ(zip_close(zip), 0);
    }
    ~OnePartZip() {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

    // Changes a 32-bit field of both the local and the central header, as a writer would have
    // written it: `local` and `central` are the field's offsets in each header.
    void setField(int local, int central, uint32_t value) {
        std::string bytes = contents();
        const size_t localAt = bytes.find("PK\x03\x04");
        const size_t centralAt = bytes.find("PK\x01\x02");
        ASSERT_NE(localAt, std::string::npos);
        ASSERT_NE(centralAt, std::string::npos);
        for (const size_t at : {localAt + local, centralAt + central}) {
            for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
        }
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;
    }
    uint32_t field(int local) const {
        const std::string bytes = contents();
        const size_t at = bytes.find("PK\x03\x04") + local;
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    }

    static constexpr int kLocalCrc = 14, kCentralCrc = 16;
    static constexpr int kLocalCompressed = 18, kCentralCompressed = 20;

private:
    std::string contents() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_path;
    static inline int s_counter = 0;
};

struct ReadOutcome {
    std::string bytes;
    std::string error;
    std::optional<Cause> cause;
};

ReadOutcome readPart(const fs::path& path, size_t step, ZipLimits limits = {}) {
    ReadOutcome out;
    try {
        const ZipArchive zip(path, limits);
        const auto part = zip.openPart("part.xml");
        std::string buffer(step, '\0');
        for (;;) {
            const size_t got = part->read(buffer.data(), buffer.size());
            if (got == 0) break;
            out.bytes.append(buffer.data(), got);
        }
    } catch (const ReadError& e) {
        out.error = e.what();
        out.cause = e.cause();
    }
    return out;
}

TEST(ZipArchive, PartsReadBackWhateverTheReadSize) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{3} << 20}) {
        const std::string content = sampleText(size);
        for (const bool deflate : {true, false}) {
            const OnePartZip file(content, deflate);
            for (const size_t step : {size_t{1} << 20, size_t{65536}, size_t{7}}) {
                if (step == 7 && size > 100000) continue;  // a byte at a time takes too long
                const ReadOutcome got = readPart(file.path(), step);
                EXPECT_EQ(got.error, "") << size << " " << deflate << " " << step;
                EXPECT_TRUE(got.bytes == content) << size << " " << deflate << " " << step;
            }
        }
    }
}

TEST(ZipArchive, AnArchiveThatCannotBeOpenedNamesTheCause) {
    const fs::path dir =
        fs::temp_directory_path() / ("zip-open-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "text.xlsx", std::ios::binary) << "not a zip at all, only some text";
    struct Case {
        const char* name;
        fs::path path;
        Cause cause;
    };
    for (const Case& c : {Case{"missing", dir / "missing.xlsx", Cause::Missing},
                          Case{"not a zip", dir / "text.xlsx", Cause::Damaged}}) {
        SCOPED_TRACE(c.name);
        try {
            const ZipArchive zip(c.path);
            ADD_FAILURE() << "must not open";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.cause(), c.cause) << e.what();
            EXPECT_EQ(e.path(), c.path);
        }
    }
    fs::remove_all(dir);
}

TEST(ZipArchive, BytesThatDoNotMatchTheirChecksumAreDamaged) {
    const std::string content = sampleText(size_t{1} << 20);
    for (const bool deflate : {true, false}) {
        OnePartZip file(content, deflate);
        file.setField(OnePartZip::kLocalCrc, OnePartZip::kCentralCrc,
                      file.field(OnePartZip::kLocalCrc) ^ 0x10000);
        for (const size_t step : {size_t{1} << 20, size_t{65536}}) {
            const ReadOutcome got = readPart(file.path(), step);
            // Every byte is handed out first: the check can only be made at the end.
            EXPECT_TRUE(got.bytes == content) << deflate << " " << step;
            EXPECT_EQ(got.cause, Cause::Damaged) << got.error;
        }
    }
}

TEST(ZipArchive, DeflateStreamThatStopsShortIsDamaged) {
    const std::string content = sampleText(size_t{1} << 20);
    OnePartZip file(content, true);
    const uint32_t compressed = file.field(OnePartZip::kLocalCompressed);
    file.setField(OnePartZip::kLocalCompressed, OnePartZip::kCentralCompressed, compressed / 2);
    const ReadOutcome got = readPart(file.path(), 65536);
    EXPECT_EQ(got.cause, Cause::Damaged) << got.error;
    EXPECT_LT(got.bytes.size(), content.size());
    EXPECT_EQ(got.bytes, content.substr(0, got.bytes.size()));
}

TEST(ZipArchive, PartPastItsInflateBoundIsTooLarge) {
    // Eight megabytes of one letter deflate about a thousandfold.
    const std::string content(size_t{8} << 20, 'a');
    const OnePartZip file(content, true);
    ZipLimits limits;
    limits.maxRatio = 100;
    const ReadOutcome got = readPart(file.path(), 65536, limits);
    EXPECT_EQ(got.cause, Cause::TooLarge) << got.error;
    EXPECT_LT(got.bytes.size(), content.size());
    limits.maxRatio = 100000;
    limits.maxPartBytes = size_t{1} << 20;
    EXPECT_EQ(readPart(file.path(), 65536, limits).cause, Cause::TooLarge);
    EXPECT_EQ(readPart(file.path(), 65536).error, "");
}

}  // namespace
}  // namespace kestrium::sheets
