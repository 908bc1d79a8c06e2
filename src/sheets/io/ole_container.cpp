#include "ole_container.h"

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "sheets/io/little_endian.h"
#include "sheets/read_error.h"

namespace kestrium::sheets {

namespace {

std::atomic<uint64_t> containersOpened{0};

// libgsf's one-time set-up.
void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf reports damaged containers on stderr as well; the readers report them themselves.
        for (const char* domain : {"libgsf", "libgsf:msole"}) {
            g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        }
    });
}

bool sameNameIgnoringCase(const char* a, std::string_view b) {
    if (std::strlen(a) != b.size()) return false;
    return std::equal(b.begin(), b.end(), a, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Some writers store the number of small-block table sectors wrongly (the count of small blocks
// instead), and libgsf then refuses the whole container. The count only sizes that table, whose
// sectors are found by following its chain from the start sector, so a copy of the file whose
// count says 1 reads the same streams, every other check still applying. Only for a count that
// cannot fit in the file, and files up to 256 MiB (the copy is in memory).
GsfInfile* openWithMiniFatCountMended(GsfInput* file) {
    constexpr gsf_off_t kMaxCopy = gsf_off_t{256} << 20;
    const gsf_off_t size = gsf_input_size(file);
    std::array<uint8_t, 512> header{};
    if (size < 1024 || size > kMaxCopy || gsf_input_seek(file, 0, G_SEEK_SET) ||
        !gsf_input_read(file, header.size(), header.data()))
        return nullptr;
    const unsigned shift = le16(header.data() + 0x1E);
    if (shift < 9 || shift > 12) return nullptr;
    const uint64_t sectorSize = uint64_t{1} << shift;
    const uint64_t sectors =
        (static_cast<uint64_t>(size) - std::max<uint64_t>(sectorSize, 512)) / sectorSize;
    const uint64_t fatSectors = le32(header.data() + 0x2C);
    const uint32_t miniFatStart = le32(header.data() + 0x3C);
    const uint64_t miniFatSectors = le32(header.data() + 0x40);
    // The tables, the directory and the small-block table must all fit in the file.
    if (miniFatStart >= sectors || miniFatSectors + fatSectors + 1 <= sectors) return nullptr;
    auto* bytes = static_cast<guint8*>(g_try_malloc(static_cast<gsize>(size)));
    if (!bytes) return nullptr;
    if (gsf_input_seek(file, 0, G_SEEK_SET) ||
        !gsf_input_read(file, static_cast<size_t>(size), bytes)) {
        g_free(bytes);
        return nullptr;
    }
    const uint8_t one[4] = {1, 0, 0, 0};
    std::memcpy(bytes + 0x40, one, sizeof one);
    GsfInputPtr copy(gsf_input_memory_new(bytes, size, TRUE));
    if (!copy) return nullptr;
    // The container keeps its own reference to the copy.
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(copy.get(), &err);
    g_clear_error(&err);
    return ole;
}

}  // namespace

void GsfUnref::operator()(void* object) const {
    g_object_unref(object);
}

OleContainer::OleContainer(const std::filesystem::path& path) : m_path(path) {
    initGsf();
    ++containersOpened;
    GError* err = nullptr;
    m_file = gsf_input_stdio_new(m_path.c_str(), &err);
    g_clear_error(&err);
    if (!m_file) throw ReadError::cannotOpen(m_path, Cause::Unreadable);

    std::array<uint8_t, 8> magic{};
    m_signature = gsf_input_size(m_file) >= 8 &&
                  gsf_input_read(m_file, magic.size(), magic.data()) != nullptr &&
                  std::memcmp(magic.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
    gsf_input_seek(m_file, 0, G_SEEK_SET);
    if (!m_signature) return;
    m_root = gsf_infile_msole_new(m_file, &err);
    g_clear_error(&err);
    if (!m_root) m_root = openWithMiniFatCountMended(m_file);
    gsf_input_seek(m_file, 0, G_SEEK_SET);
}

OleContainer::~OleContainer() {
    if (m_root) g_object_unref(m_root);
    if (m_file) g_object_unref(m_file);
}

uint64_t OleContainer::fileSize() const {
    return static_cast<uint64_t>(gsf_input_size(m_file));
}

int OleContainer::findStream(std::string_view name) const {
    if (!m_root) return -1;
    const int n = gsf_infile_num_children(m_root);
    for (int i = 0; i < n; ++i) {
        const char* raw = gsf_infile_name_by_index(m_root, i);
        if (raw && sameNameIgnoringCase(raw, name)) return i;
    }
    return -1;
}

GsfInputPtr OleContainer::openStream(int index) const {
    if (!m_root || index < 0) return nullptr;
    // Through the class rather than gsf_infile_child_by_index, which also prints a warning for a
    // stream whose sectors are missing.
    GError* err = nullptr;
    GsfInfileClass* cls = GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(m_root));
    GsfInputPtr child(cls->child_by_index(m_root, index, &err));
    g_clear_error(&err);
    return child;
}

uint64_t OleContainer::openedSoFar() {
    return containersOpened.load();
}

}  // namespace kestrium::sheets
