// Whole-file replacement through a temporary file and rename(2), or a copy in place where the
// folder refuses it.
#include "safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace kestrium::results {

ExportError ExportError::cannotWrite(const std::filesystem::path& path, std::string_view cause) {
    return ExportError("cannot write '" + path.string() + "': " + std::string(cause));
}

std::string fileErrorCause(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "the disk is read-only";
        case ENOSPC:
            return "the disk is full";
        case EDQUOT:
            return "the disk quota is used up";
        case ENOENT:
            return "the folder does not exist";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EISDIR:
            return "it is a folder, not a file";
        case ENAMETOOLONG:
            return "the name is too long";
        case EIO:
            return "the disk reported an input/output error";
        default: {
            std::string text = std::generic_category().message(error);
            if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
                text[0] = char(text[0] - 'A' + 'a');
            return text;
        }
    }
}

namespace {

// The process's file-creation mask, read without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

// True when creating a file in `folder` failed because the folder refuses new files, not because
// it is missing: no right to add to it, a read-only disk, or a folder of the kernel, where a new
// name "does not exist" however it is asked for.
bool refusesNewFiles(int error, const std::filesystem::path& folder) {
    if (error == EACCES || error == EPERM || error == EROFS) return true;
    struct stat info {};
    return error == ENOENT && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::filesystem::path temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

ReplacingFile::ReplacingFile(const std::filesystem::path& target)
    : m_target(target), m_destination(target) {
    // A symbolic link is followed, so the file it names is replaced and the link stays.
    struct stat linkInfo {};
    if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        std::error_code ec;
        m_destination = std::filesystem::weakly_canonical(target, ec);
        if (ec) fail(ec.value());
    }

    struct stat info {};
    const bool exists = ::stat(m_destination.c_str(), &info) == 0;
    if (exists) {
        if (S_ISDIR(info.st_mode)) fail(EISDIR);
        if (!S_ISREG(info.st_mode)) {
            throw ExportError::cannotWrite(m_target, "it is not a regular file");
        }
        // A read-only file stays read-only: rename(2) alone would replace it all the same.
        if (::faccessat(AT_FDCWD, m_destination.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
    } else if (errno != ENOENT) {
        fail(errno);
    }

    std::filesystem::path folder = m_destination.parent_path();
    if (folder.empty()) folder = ".";
    // Short enough that the temporary name fits wherever the target's name fits.
    const std::string base = m_destination.filename().string().substr(0, 200);
    std::string pattern = (folder / ("." + base + ".XXXXXX")).string();
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        if (!refusesNewFiles(error, folder)) fail(error);
        if (!exists) {
            if (error == ENOENT) fail("the folder does not take new files");
            fail(error);
        }
        // The folder takes no new file, but the file itself may be written: in place.
        if (!openInPlace()) fail(errno);
        pattern = (temporaryFolder() / ("." + base + ".XXXXXX")).string();
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) fail(errno);
        m_temporary = pattern;
        return;
    }
    m_temporary = pattern;

    // mkostemp makes the file private; give it the mode the target has or a new file would get.
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~currentUmask());
    if (exists) {
        // Keeps the owner when another user's file in a shared folder is replaced; only possible
        // with the rights to do it, so a refusal is no error.
        if (::fchown(m_fd, info.st_uid, info.st_gid) != 0) { /* keep our own */
        }
    }
    if (::fchmod(m_fd, mode) != 0) fail(errno);
}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_inPlaceFd >= 0) {
        ::close(m_inPlaceFd);
        m_inPlaceFd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void ReplacingFile::fail(int error) {
    discard();
    throw ExportError::cannotWrite(m_target, fileErrorCause(error));
}

void ReplacingFile::fail(std::string_view cause) {
    discard();
    throw ExportError::cannotWrite(m_target, cause);
}

bool ReplacingFile::openInPlace() {
    // Not truncated yet: the earlier content stays until the new one is complete.
    m_inPlaceFd = ::open(m_destination.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return m_inPlaceFd >= 0;
}

void ReplacingFile::copyInPlace() {
    if (::lseek(m_fd, 0, SEEK_SET) != 0) fail(errno);
    if (::ftruncate(m_inPlaceFd, 0) != 0) fail(errno);
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        std::string_view rest(buffer.data(), static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const ssize_t written = ::write(m_inPlaceFd, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // A file that cannot be synchronised (EINVAL: a file of the kernel) has had its say at write.
    if (::fsync(m_inPlaceFd) != 0 && errno != EINVAL) fail(errno);
    const int fd = m_inPlaceFd;
    m_inPlaceFd = -1;
    if (::close(fd) != 0) fail(errno);
    discard();
}

void ReplacingFile::write(std::string_view bytes) {
    if (m_fd < 0) throw ExportError::cannotWrite(m_target, "the file is closed");
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReplacingFile::commit() {
    if (m_fd < 0) throw ExportError::cannotWrite(m_target, "the file is closed");
    if (m_inPlaceFd >= 0) {
        copyInPlace();
        return;
    }
    if (::fsync(m_fd) != 0) fail(errno);
    if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
        // A shared folder (the sticky bit) takes our new file but will not let it replace
        // another user's: that file, if we may write it, is written in place.
        const int error = errno;
        if ((error != EACCES && error != EPERM) || !openInPlace()) fail(error);
        copyInPlace();
        return;
    }
    m_temporary.clear();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) fail(errno);
    // The rename itself reaches the disk only with its folder.
    std::filesystem::path folder = m_destination.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void replaceFileContent(const std::filesystem::path& target, std::string_view bytes) {
    ReplacingFile file(target);
    file.write(bytes);
    file.commit();
}

}  // namespace kestrium::results
