/*
 * Copies piped input into a private temporary file so that it can be opened by path like any other
 * input. The constructor makes a fresh folder, streams the input into a file there (stopping past
 * the byte limit), detects the kind of file from the copy, and renames it to carry a matching
 * extension. Any failure on that path removes the folder before the error propagates, and the
 * destructor removes it otherwise. A process-wide set of pipe identities makes a second read of
 * the same pipe fail with a message instead of yielding an empty input.
 */
#include "piped_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>

#include "sheets/open_workbook.h"

namespace kestrium::cli {

namespace fs = std::filesystem;

namespace {

// Only this many leading bytes are kept for the text test and the zip-signature test.
constexpr size_t kHeadBytes = 4096;

// Text has no NUL bytes, unless it is UTF-16, which says so with a byte-order mark.
bool looksLikeText(std::string_view head) {
    // A byte-order mark decides on its own, since UTF-16 text holds NUL bytes; otherwise one NUL
    // anywhere in the head marks the content as not text.
    return head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
           head.find('\0') == std::string_view::npos;
}

// The extension the copy gets, so that it is read as its content says (and LibreOffice, which
// goes by the name as well, picks the same import). Text from a pipe is read as a .csv file,
// whose separator is found from its lines.
std::string_view extensionFor(sheets::FileKind kind, std::string_view head) {
    using sheets::FileKind;
    switch (kind) {
        case FileKind::Ooxml:
            return ".xlsx";
        case FileKind::Xlsb:
            return ".xlsb";
        case FileKind::OpenDocument:
            return ".ods";
        case FileKind::FlatOpenDocument:
            return ".fods";
        case FileKind::Biff:
            return ".xls";
        case FileKind::Xml2003:
            return ".xml";
        case FileKind::Gnumeric:
            return ".gnumeric";
        case FileKind::Sylk:
            return ".slk";
        case FileKind::Unknown:
            return looksLikeText(head) ? ".csv" : "";
        default:
            return "";
    }
}

// mkdtemp replaces the trailing XXXXXX and creates the folder for this user alone, so no other
// process can have placed a file at the copy's path.
fs::path makePrivateFolder(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / "kestrium-input-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw sheets::ReadError::cannotOpen(
            name, sheets::Cause::Other,
            std::string("no temporary copy of it could be made (") + std::strerror(errno) + ")");
    }
    return pattern;
}

// Only Cause::Other gets the system's error text added by the caller; missing and unreadable
// inputs carry their cause alone.
sheets::Cause openCause(int error) {
    switch (error) {
        case ENOENT:
            return sheets::Cause::Missing;
        case EACCES:
        case EPERM:
            return sheets::Cause::Unreadable;
        default:
            return sheets::Cause::Other;
    }
}

}  // namespace

// A failed status (for example, a path that does not exist) counts as not piped, so such a path
// goes on to the ordinary file handling.
bool isPipedInput(const fs::path& path) {
    if (path == "-") return true;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::string pipedInputName(const fs::path& path) {
    return path == "-" ? std::string("standard input") : path.string();
}

// Picks the largest unit that divides the count exactly: 1<<30 gives "1 GiB", 1572864 is not whole
// in MiB and gives "1536 KiB", and 1000 gives "1000 bytes".
std::string byteCountText(uint64_t bytes) {
    for (const auto& [shift, unit] :
         {std::pair{40, " TiB"}, {30, " GiB"}, {20, " MiB"}, {10, " KiB"}}) {
        const uint64_t size = uint64_t{1} << shift;
        if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + unit;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The limit is on bytes read: reading stops with an error as soon as the running total passes it,
// so an input of exactly `limit` bytes is accepted.
PipedInput::PipedInput(const fs::path& input, uint64_t limit) {
    const std::string name = pipedInputName(input);
    int in = STDIN_FILENO;
    if (input != "-") {
        in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            const int error = errno;
            const sheets::Cause cause = openCause(error);
            throw sheets::ReadError::cannotOpen(
                name, cause, cause == sheets::Cause::Other ? std::strerror(error) : "");
        }
    }
    // Standard input is left open, because the process still owns it; a descriptor opened here is
    // closed on every exit from the constructor.
    struct InputCloser {
        int fd;
        ~InputCloser() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{in};

    // A pipe gives its bytes once: named a second time ("-" twice, or "-" and /dev/stdin), it
    // would seem empty, so it is said what happened.
    struct stat status {};
    // Pipes are told apart by device and inode, so "-" and /dev/stdin naming the same pipe
    // collide. The set is static and persists for the life of the process, across all instances.
    if (::fstat(in, &status) == 0 && S_ISFIFO(status.st_mode)) {
        static std::set<std::pair<dev_t, ino_t>> readPipes;
        if (!readPipes.insert({status.st_dev, status.st_ino}).second) {
            throw sheets::ReadError::cannotOpen(
                name, sheets::Cause::Other,
                input == "-" ? "standard input was read already: it can be read only once"
                             : "the pipe was read already: it can be read only once");
        }
    }

    // The folder exists from here on, so everything after it runs inside the try that removes it
    // on failure.
    m_folder = makePrivateFolder(name);
    try {
        // Named after the input, which is what the text reader calls its one sheet.
        const std::string stem =
            input == "-" ? std::string("standard input") : input.stem().string();
        // A stem of "", "." or ".." could not name a file inside the folder, so "input" is used
        // instead.
        const fs::path bare =
            m_folder / (stem.empty() || stem == "." || stem == ".." ? "input" : stem);
        // O_EXCL with mode 0600 creates the file fresh and readable only by its owner.
        const int out = ::open(bare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            throw sheets::ReadError::cannotOpen(
                name, sheets::Cause::Other, std::string("no temporary copy of it could be made (") +
                          std::strerror(errno) + ")");
        }
        struct OutputCloser {
            int fd;
            ~OutputCloser() { ::close(fd); }
        } outCloser{out};

        std::string head;
        uint64_t total = 0;
        std::array<char, 1 << 16> buffer{};
        for (;;) {
            // EINTR retries the read. Any other failure stops the copy, and the catch below
            // removes what was written.
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw sheets::ReadError::cannotOpen(
                    name, sheets::Cause::Unreadable, std::string("reading it failed (") + std::strerror(errno) + ")");
            }
            if (got == 0) break;
            total += static_cast<uint64_t>(got);
            // The total is checked before this block is written, so at most one buffer past the
            // limit is read and none of it is kept.
            if (total > limit) {
                throw sheets::ReadError::cannotOpen(
                    name, sheets::Cause::TooLarge, "it holds more than the " + byteCountText(limit) +
                              " read from a pipe; save it to a file and name the file, or "
                              "raise --input-limit");
            }
            const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
            // The head fills across reads until it holds kHeadBytes bytes. For example, reads of
            // 3000 and 3000 bytes contribute 3000 and then 1096.
            if (head.size() < kHeadBytes) head.append(bytes.substr(0, kHeadBytes - head.size()));
            // write may take fewer bytes than asked, so the loop continues from `done` until the
            // whole block is written.
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t put = ::write(out, bytes.data() + done, bytes.size() - done);
                if (put < 0) {
                    if (errno == EINTR) continue;
                    throw sheets::ReadError::cannotOpen(
                        name, sheets::Cause::Other, std::string("no temporary copy of it could be made (") +
                                  std::strerror(errno) + ")");
                }
                done += static_cast<size_t>(put);
            }
        }
        // The kind is found from the copy's bytes while it still has no extension, and it then
        // chooses the extension.
        const sheets::FileKind kind = sheets::detectFileKind(bare);
        // A zip package whose parts name no workbook is, from a pipe, nearly always a workbook
        // cut short: said as a file with its name would be, not as a kind of file unknown.
        if (kind == sheets::FileKind::Unknown &&
            (head.starts_with("PK\x03\x04") || head.starts_with(std::string_view("PK\x05\x06", 4))))
            throw sheets::ReadError::cannotOpen(name, sheets::Cause::Damaged);
        m_copy = bare;
        m_copy += std::string(extensionFor(kind, head));
        // An unknown non-text kind gets an empty extension, and the file keeps its bare name
        // without a rename.
        if (m_copy != bare) fs::rename(bare, m_copy);
        // Pairs the copy's path with the input's name as given.
        m_shown = std::make_unique<sheets::PathShownAs>(m_copy, name);
    } catch (...) {
        // Removal errors are ignored so that the original exception is the one rethrown.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        throw;
    }
}

PipedInput::~PipedInput() {
    // The copy's pairing is dropped before the folder holding the copy is removed.
    m_shown.reset();
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

}  // namespace kestrium::cli
