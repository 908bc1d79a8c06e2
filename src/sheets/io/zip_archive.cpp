#include "zip_archive.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "sheets/workbook.h"

namespace kestrium::sheets {

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    // The package's bytes when it is read from memory; each handle's zip source reads them.
    std::shared_ptr<const std::string> bytes;
    ~Impl() {
        if (zip) zip_discard(zip);
    }
};

namespace {

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Why libzip could not open an archive, as a read error naming `path`.
ReadError openError(const std::filesystem::path& path, int code) {
    switch (code) {
        case ZIP_ER_NOENT:
            return ReadError::cannotOpen(path, Cause::Missing);
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
            return ReadError::cannotOpen(path, Cause::Unreadable);
        case ZIP_ER_MEMORY:
            return ReadError::cannotOpen(path, Cause::OutOfMemory,
                                         "there is not enough memory to open it");
        default:
            return ReadError::cannotOpen(path, Cause::Damaged);
    }
}

// The most a part may inflate to: the archive's cap, and no more than maxRatio times its
// compressed size (plus 1 MiB for tiny parts). Reading stops with Cause::TooLarge past it.
uint64_t inflateBound(const zip_stat_t& st, const ZipLimits& limits) {
    const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    uint64_t bound = limits.maxPartBytes;
    if (compressed * limits.maxRatio + (uint64_t{1} << 20) < bound) {
        bound = compressed * limits.maxRatio + (uint64_t{1} << 20);
    }
    return bound;
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path, ZipLimits limits)
    : m_impl(std::make_unique<Impl>()), m_path(path), m_limits(limits) {
    int error = 0;
    m_impl->zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!m_impl->zip) {
        if (error == ZIP_ER_OPEN && errno == ENOENT)
            throw ReadError::cannotOpen(path, Cause::Missing);
        throw openError(path, error);
    }
}

ZipArchive::ZipArchive(std::shared_ptr<const std::string> bytes, const std::filesystem::path& path,
                       ZipLimits limits)
    : m_impl(std::make_unique<Impl>()), m_path(path), m_limits(limits) {
    if (!bytes) throw ReadError::cannotOpen(path, Cause::Damaged);
    m_impl->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(m_impl->bytes->data(), m_impl->bytes->size(), 0, &error);
    if (source) {
        m_impl->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // On failure the source is still the caller's.
        if (!m_impl->zip) zip_source_free(source);
    }
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!m_impl->zip) throw openError(path, code);
}

ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::reopen() const {
    if (m_impl->bytes) return std::make_unique<ZipArchive>(m_impl->bytes, m_path, m_limits);
    return std::make_unique<ZipArchive>(m_path, m_limits);
}

bool ZipArchive::contains(std::string_view name) const {
    const std::string n(name);
    return zip_name_locate(m_impl->zip, n.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    const zip_int64_t count = zip_get_num_entries(m_impl->zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* n = zip_get_name(m_impl->zip, static_cast<zip_uint64_t>(i), 0))
            out.emplace_back(n);
    }
    return out;
}

std::optional<uint64_t> ZipArchive::size(std::string_view name) const {
    const std::string n(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_impl->zip, n.c_str(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        return std::nullopt;
    }
    // The size is what the directory claims, and callers reserve memory by it: a claim past what
    // the part may inflate to is a lie (a damaged or crafted file), so it is clamped to that.
    return std::min(st.size, inflateBound(st, m_limits));
}

void ZipArchive::stream(std::string_view name,
                        const std::function<bool(const char*, size_t)>& chunk) const {
    // The pull reader checks the part (present, not encrypted) and the inflate bound.
    const std::unique_ptr<ZipPartReader> part = openPart(name);
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const size_t got = part->read(buffer.data(), buffer.size());
        if (got == 0) break;
        if (!chunk(buffer.data(), got)) return;
    }
}

std::string ZipArchive::read(std::string_view name, uint64_t maxBytes) const {
    std::string out;
    stream(name, [&](const char* data, size_t size) {
        if (out.size() + size > maxBytes) throw ReadError::cannotOpen(m_path, Cause::TooLarge);
        out.append(data, size);
        return true;
    });
    return out;
}

// Deflated parts, which are nearly all of a workbook's bytes, are inflated by ISA-L from the raw
// stream libzip hands over: it inflates two to three times as fast as zlib, and computes the
// CRC-32 as it goes, checked against the directory's at the end as libzip would. Stored parts and
// other methods go through libzip's own reading.
struct RawInflater {
    static constexpr size_t kInputBytes = size_t{64} << 10;

    inflate_state state;
    std::unique_ptr<uint8_t[]> input = std::make_unique_for_overwrite<uint8_t[]>(kInputBytes);
    uint32_t expectedCrc = 0;
    bool inputEnded = false;
    bool finished = false;
    bool wrongCrc = false;  // reported on the read after the last bytes, as libzip does

    RawInflater() {
        isal_inflate_init(&state);
        state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate; the CRC-32 of the output in state.crc
    }
};

struct ZipPartReader::Impl {
    std::unique_ptr<zip_file_t, FileCloser> file;
    std::filesystem::path path;
    uint64_t bound = 0;
    std::unique_ptr<RawInflater> inflater;  // null: libzip inflates

    size_t inflate(char* data, size_t size);
    [[noreturn]] void damaged() const { throw ReadError::cannotOpen(path, Cause::Damaged); }
};

size_t ZipPartReader::Impl::inflate(char* data, size_t size) {
    RawInflater& z = *inflater;
    inflate_state& st = z.state;
    if (z.wrongCrc) damaged();
    if (z.finished || size == 0) return 0;
    // ISA-L counts in 32 bits; a read never asks for more than a few megabytes at once.
    size = std::min<size_t>(size, size_t{1} << 30);
    st.next_out = reinterpret_cast<uint8_t*>(data);
    st.avail_out = static_cast<uint32_t>(size);
    while (st.avail_out > 0) {
        if (st.avail_in == 0 && !z.inputEnded) {
            const zip_int64_t got = zip_fread(file.get(), z.input.get(), RawInflater::kInputBytes);
            if (got < 0) damaged();
            z.inputEnded = got == 0;
            st.next_in = z.input.get();
            st.avail_in = static_cast<uint32_t>(got);
        }
        const uint32_t before = st.avail_out;
        const uint32_t inBefore = st.avail_in;
        if (isal_inflate(&st) < 0) damaged();
        if (st.block_state == ISAL_BLOCK_FINISH) {
            z.finished = true;
            break;
        }
        // No progress with the compressed bytes all read: the stream stops short.
        if (z.inputEnded && st.avail_in == inBefore && st.avail_out == before) damaged();
    }
    const size_t produced = size - st.avail_out;
    if (z.finished && st.crc != z.expectedCrc) {
        z.wrongCrc = true;
        if (produced == 0) damaged();
    }
    return produced;
}

ZipPartReader::ZipPartReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ZipPartReader::~ZipPartReader() = default;

size_t ZipPartReader::read(char* data, size_t size) {
    size_t got = 0;
    if (m_impl->inflater) {
        got = m_impl->inflate(data, size);
    } else {
        const zip_int64_t n = zip_fread(m_impl->file.get(), data, size);
        if (n < 0) throw ReadError::cannotOpen(m_impl->path, Cause::Damaged);
        got = static_cast<size_t>(n);
    }
    m_position += got;
    if (m_position > m_impl->bound) throw ReadError::cannotOpen(m_impl->path, Cause::TooLarge);
    return got;
}

std::unique_ptr<ZipPartReader> ZipArchive::openPart(std::string_view name) const {
    const std::string n(name);
    const zip_int64_t index = zip_name_locate(m_impl->zip, n.c_str(), ZIP_FL_NOCASE);
    if (index < 0) throw ReadError::cannotOpen(m_path, Cause::Damaged);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_impl->zip, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        throw ReadError::cannotOpen(m_path, Cause::Damaged);
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        throw ReadError::cannotOpen(m_path, Cause::Encrypted);
    }
    auto impl = std::make_unique<ZipPartReader::Impl>();
    impl->path = m_path;
    impl->bound = inflateBound(st, m_limits);
    zip_flags_t flags = 0;
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
        (st.valid & ZIP_STAT_CRC)) {
        impl->inflater = std::make_unique<RawInflater>();
        impl->inflater->expectedCrc = st.crc;
        flags = ZIP_FL_COMPRESSED;
    }
    impl->file.reset(zip_fopen_index(m_impl->zip, static_cast<zip_uint64_t>(index), flags));
    if (!impl->file) {
        const int code = zip_error_code_zip(zip_get_error(m_impl->zip));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
            throw ReadError::cannotOpen(m_path, Cause::Encrypted);
        }
        throw ReadError::cannotOpen(m_path, Cause::Damaged);
    }
    return std::unique_ptr<ZipPartReader>(new ZipPartReader(std::move(impl)));
}

}  // namespace kestrium::sheets
