// The part stream that inflates on its own thread: the same bytes as the plain stream whatever the
// buffer sizes, the same error after the same bytes when a part is damaged or too large, and a
// clean end when the reader stops early or throws while the inflating thread is busy or blocked.
#include "sheets/io/inflate_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheets/workbook.h"
#include "sheets/io/zip_archive.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

// Text that deflate squeezes only a little, so a few MiB of part give a stream of some length.
std::string sampleText(size_t bytes) {
    std::string out;
    out.reserve(bytes + 64);
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    while (out.size() < bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out += "<row r=\"" + std::to_string(x % 100000) + "\"><c t=\"s\"><v>" +
               std::to_string(x >> 40) + "</v></c></row>\n";
    }
    out.resize(bytes);
    return out;
}

class ScratchZip {
public:
    ScratchZip() {
        m_path = fs::temp_directory_path() / ("inflate_ahead_test_" + std::to_string(::getpid()) +
                                              "_" + std::to_string(s_counter++) + ".zip");
    }
    ~ScratchZip() {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

    // Writes one part, deflated or stored.
    void write(const std::string& name, const std::string& content, bool deflate = true) {
        int error = 0;
        zip_t* zip = zip_open(m_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(zip), 0);
    }

    // Overwrites `count` bytes in the middle of the first part's stored data.
    void damageMiddle(size_t count) {
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[30];
        f.read(reinterpret_cast<char*>(header), sizeof header);
        const auto le16 = [&](int at) { return header[at] | (header[at + 1] << 8); };
        const auto le32 = [&](int at) {
            return static_cast<uint32_t>(le16(at)) | (static_cast<uint32_t>(le16(at + 2)) << 16);
        };
        const uint64_t dataStart = 30 + le16(26) + le16(28);
        const uint64_t compressed = le32(18);
        ASSERT_GT(compressed, count * 2);
        f.seekp(static_cast<std::streamoff>(dataStart + compressed / 2));
        f.write(std::string(count, '\x5A').data(), static_cast<std::streamsize>(count));
    }

private:
    fs::path m_path;
    static inline int s_counter = 0;
};

// What the plain stream hands out of a part, and the message it throws (empty when none).
struct Outcome {
    std::string bytes;
    std::string error;
    std::optional<Cause> cause;
};

Outcome plainStream(const ZipArchive& zip, const std::string& part) {
    Outcome out;
    try {
        zip.stream(part, [&](const char* data, size_t size) {
            out.bytes.append(data, size);
            return true;
        });
    } catch (const ReadError& e) {
        out.error = e.what();
        out.cause = e.cause();
    }
    return out;
}

Outcome aheadStream(const ZipArchive& zip, const std::string& part, InflateAheadOptions options) {
    Outcome out;
    try {
        InflateAheadReader reader(zip, part, options);
        for (;;) {
            const std::string_view piece = reader.next();
            if (piece.empty()) break;
            // Buffers hold whole 64 KiB reads.
            EXPECT_LE(piece.size(),
                      std::max<size_t>((options.bufferBytes + 65535) / 65536, 1) * 65536);
            out.bytes.append(piece);
        }
    } catch (const ReadError& e) {
        out.error = e.what();
        out.cause = e.cause();
    }
    return out;
}

struct OptionsCase {
    const char* what;
    InflateAheadOptions options;
};

const std::vector<OptionsCase>& optionCases() {
    static const std::vector<OptionsCase> cases = {
        {"defaults", {}},
        {"one small buffer", {4096, 1, 1}},  // taken as 64 KiB
        {"buffers rounded up to whole reads", {100'000, 2, 2}},
        {"far ahead, then few", {64 << 10, 2, 200}},
    };
    return cases;
}

TEST(InflateAhead, HandsOutTheSameBytesAsThePlainStream) {
    const std::string content = sampleText(size_t{6} << 20);
    for (const bool deflate : {true, false}) {
        ScratchZip file;
        file.write("xl/sharedStrings.xml", content, deflate);
        const ZipArchive zip(file.path());
        ASSERT_EQ(plainStream(zip, "xl/sharedStrings.xml").bytes, content);
        for (const auto& c : optionCases()) {
            const Outcome got = aheadStream(zip, "XL/SharedStrings.xml", c.options);
            EXPECT_EQ(got.error, "") << c.what;
            EXPECT_TRUE(got.bytes == content) << c.what << (deflate ? ", deflated" : ", stored");
        }
    }
}

TEST(InflateAhead, EmptyPartEndsAtOnce) {
    ScratchZip file;
    file.write("empty.xml", "");
    const ZipArchive zip(file.path());
    InflateAheadReader reader(zip, "empty.xml");
    EXPECT_TRUE(reader.next().empty());
    EXPECT_TRUE(reader.next().empty());
}

// Damage and passed limits: the error reaches the reader with the plain stream's message, after
// exactly the bytes the plain stream handed out before it.
TEST(InflateAhead, ErrorsReachTheReaderAfterTheSameBytes) {
    const std::string content = sampleText(size_t{3} << 20);
    struct Case {
        const char* what;
        bool deflate;
        size_t damage;  // bytes overwritten in the middle of the stored data
        ZipLimits limits;
        Cause cause;
    };
    const Case cases[] = {
        {"damaged deflate stream", true, 64, {}, Cause::Damaged},
        {"stored part, CRC wrong", false, 16, {}, Cause::Damaged},
        {"over the size cap", true, 0, {uint64_t{1} << 20, 1000}, Cause::TooLarge},
        {"over the ratio", true, 0, {uint64_t{4} << 30, 1}, Cause::TooLarge},
    };
    for (const auto& c : cases) {
        ScratchZip file;
        file.write("xl/worksheets/sheet1.xml", content, c.deflate);
        if (c.damage) file.damageMiddle(c.damage);
        const ZipArchive zip(file.path(), c.limits);
        const Outcome plain = plainStream(zip, "xl/worksheets/sheet1.xml");
        ASSERT_EQ(plain.cause, c.cause) << c.what << ": " << plain.error;
        for (const auto& o : optionCases()) {
            const Outcome got = aheadStream(zip, "xl/worksheets/sheet1.xml", o.options);
            EXPECT_EQ(got.error, plain.error) << c.what << ", " << o.what;
            EXPECT_EQ(got.cause, plain.cause) << c.what << ", " << o.what;
            EXPECT_TRUE(got.bytes == plain.bytes) << c.what << ", " << o.what;
        }
    }
}

TEST(InflateAhead, MissingPartThrowsAtOnce) {
    ScratchZip file;
    file.write("a.xml", "<a/>");
    const ZipArchive zip(file.path());
    std::optional<Cause> cause;
    try {
        InflateAheadReader reader(zip, "b.xml");
    } catch (const ReadError& e) {
        cause = e.cause();
    }
    EXPECT_EQ(cause, Cause::Damaged);
}

// A reader that stops early, never starts, or throws with the inflating thread blocked on a full
// queue or still inflating: the reader's destruction stops the thread and returns.
TEST(InflateAhead, ReaderThatStopsOrThrowsEndsTheThread) {
    const std::string content = sampleText(size_t{8} << 20);
    ScratchZip file;
    file.write("sheet.xml", content);
    const ZipArchive zip(file.path());
    for (const auto& o : optionCases()) {
        {
            InflateAheadReader reader(zip, "sheet.xml", o.options);  // never asked
        }
        {
            InflateAheadReader reader(zip, "sheet.xml", o.options);
            const std::string_view first = reader.next();
            ASSERT_FALSE(first.empty());
            EXPECT_EQ(first, std::string_view(content).substr(0, first.size())) << o.what;
        }
        for (const int piecesBeforeThrow : {0, 1, 3}) {
            EXPECT_THROW(
                {
                    InflateAheadReader reader(zip, "sheet.xml", o.options);
                    for (int i = 0; i < piecesBeforeThrow; ++i) reader.next();
                    throw std::logic_error("the parser gave up");
                },
                std::logic_error)
                << o.what;
        }
    }
    // The archive is still fine for a full read afterwards.
    EXPECT_TRUE(aheadStream(zip, "sheet.xml", {}).bytes == content);
}

// Two parts of one archive inflating at once, each through its own handle.
TEST(InflateAhead, TwoPartsAtOnce) {
    const std::string a = sampleText(size_t{2} << 20), b = sampleText(size_t{3} << 20) + "b";
    ScratchZip file;
    {
        int error = 0;
        zip_t* zip = zip_open(file.path().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        zip_file_add(zip, "a.xml", zip_source_buffer(zip, a.data(), a.size(), 0), 0);
        zip_file_add(zip, "b.xml", zip_source_buffer(zip, b.data(), b.size(), 0), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    const ZipArchive zip(file.path());
    InflateAheadReader ra(zip, "a.xml", {64 << 10, 2, 2});
    InflateAheadReader rb(zip, "b.xml", {64 << 10, 2, 64});
    std::string gotA, gotB;
    bool endA = false, endB = false;
    while (!endA || !endB) {
        if (!endA) {
            const std::string_view p = ra.next();
            endA = p.empty();
            gotA.append(p);
        }
        if (!endB) {
            const std::string_view p = rb.next();
            endB = p.empty();
            gotB.append(p);
        }
    }
    EXPECT_TRUE(gotA == a);
    EXPECT_TRUE(gotB == b);
}

}  // namespace
}  // namespace kestrium::sheets
