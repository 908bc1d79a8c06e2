// Read access to the parts of a zip package (xlsx, ods), with bounds on what a part may inflate to,
// so that a crafted file cannot exhaust memory or disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::sheets {

struct ZipLimits {
    uint64_t maxPartBytes = uint64_t{4} << 30;  // no part may inflate past 4 GiB
    uint64_t maxRatio = 1000;                   // nor past 1000 times its compressed size (+1 MiB)
};

// Pulls the inflated bytes of one part piece by piece, under the archive's bounds. Lets a reader
// keep its place in a large part between calls instead of inflating it again from the start.
class ZipPartReader {
public:
    ~ZipPartReader();
    ZipPartReader(const ZipPartReader&) = delete;
    ZipPartReader& operator=(const ZipPartReader&) = delete;

    // Fills up to `size` bytes and returns how many; 0 at the end of the part. Throws ReadError
    // on damage or when the limits are passed.
    size_t read(char* data, size_t size);
    // Bytes handed out so far.
    uint64_t position() const { return m_position; }

    struct Impl;

private:
    friend class ZipArchive;
    explicit ZipPartReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    uint64_t m_position = 0;
};

class ZipArchive {
public:
    // Throws ReadError (naming `path`) when the file is missing, unreadable or not a zip.
    explicit ZipArchive(const std::filesystem::path& path, ZipLimits limits = {});
    // Reads a package held in memory (a decrypted one). `path` is the file it came from, named in
    // errors. Throws ReadError (naming `path`) when the bytes are not a zip.
    ZipArchive(std::shared_ptr<const std::string> bytes, const std::filesystem::path& path,
               ZipLimits limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Another handle on the same file or bytes, with the same limits, for reading on another
    // thread (one handle must not be read from two threads). Throws ReadError like the
    // constructors.
    std::unique_ptr<ZipArchive> reopen() const;
    const ZipLimits& limits() const { return m_limits; }
    // Part names are matched without regard to case, as packages require.
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;
    std::optional<uint64_t> size(std::string_view name) const;

    // Inflates a whole part (for small parts: relationships, workbook, styles). Throws ReadError
    // when the part is missing, damaged, encrypted or over `maxBytes` (or the archive's limits).
    std::string read(std::string_view name, uint64_t maxBytes = uint64_t{256} << 20) const;

    // Inflates a part in chunks of up to 64 KiB, handing each to `chunk`. `chunk` returns false to
    // stop early. Throws ReadError on damage or when the limits are passed.
    void stream(std::string_view name, const std::function<bool(const char*, size_t)>& chunk) const;

    // Opens a part for reading piece by piece (see ZipPartReader); the archive must outlive it.
    // Throws ReadError like stream().
    std::unique_ptr<ZipPartReader> openPart(std::string_view name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::filesystem::path m_path;
    ZipLimits m_limits;
};

}  // namespace kestrium::sheets
