// File attributes and file tests on POSIX: see file_attributes.h for how each bit is read.
#include "filelist/file_attributes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace kestrium::filelist {

namespace {

// The name that decides "hidden": the last component of the path, trailing separators ignored.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    return path.substr(slash + 1);
}

bool isDotName(std::string_view name) {
    return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

bool onKernelFileSystem(int folderFd, const char* path) {
    const int fd = ::openat(folderFd, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs fs {};
    const bool kernel =
        ::fstatfs(fd, &fs) == 0 && isKernelFileSystem(static_cast<unsigned long>(fs.f_type));
    ::close(fd);
    return kernel;
}

// The trash folders of a volume's top: ".Trash" (shared, a folder per user inside) and
// ".Trash-UID" (one user's). Passed over wherever they are met: no one keeps workbooks to count
// under such a name.
bool isVolumeTrashName(std::string_view name) {
    constexpr std::string_view kTrash = ".Trash";
    if (name == kTrash) return true;
    if (!name.starts_with(".Trash-") || name.size() == kTrash.size() + 1) return false;
    for (const char c : name.substr(kTrash.size() + 1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// True when `target` is the user's home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash when
// that is unset or not absolute). Compared by device and inode, so a path through a link counts.
bool isHomeTrash(const struct stat& target) {
    std::string dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        dataHome = std::string(home) + "/.local/share";
    } else {
        return false;
    }
    struct stat trash {};
    return ::stat((dataHome + "/Trash").c_str(), &trash) == 0 && trash.st_dev == target.st_dev &&
           trash.st_ino == target.st_ino;
}

bool isTrashFolder(std::string_view name, const struct stat& target) {
    return isVolumeTrashName(name) || (name == "Trash" && isHomeTrash(target));
}

std::optional<unsigned> attributesAt(int folderFd, const char* path, std::string_view name) {
    struct stat own {};
    if (::fstatat(folderFd, path, &own, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    const bool link = S_ISLNK(own.st_mode);
    struct stat target = own;
    if (link && ::fstatat(folderFd, path, &target, 0) != 0) {
        // A link to nothing: only the link itself can be described.
        return kReparsePoint | (isDotName(name) ? kHidden : 0u);
    }
    unsigned value = 0;
    if (S_ISDIR(target.st_mode)) {
        value |= kFolder;
        if (link) value |= kReparsePoint;
        if (name == "lost+found" || isTrashFolder(name, target)) {
            value |= kHidden | kSystem;
        } else {
            if (isDotName(name)) value |= kHidden;
            if (onKernelFileSystem(folderFd, path)) value |= kSystem;
        }
        return value;
    }
    if (S_ISREG(target.st_mode)) value |= kArchive;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) value |= kReadOnly;
    if (isDotName(name)) value |= kHidden;
    return value;
}

// Length of the UTF-8 sequence starting at text[i] and its code point, or 0 when invalid
// (truncated, overlong, a surrogate or beyond U+10FFFF).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::optional<unsigned> FileAttributes(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return attributesAt(AT_FDCWD, path.c_str(), lastComponent(path));
}

std::optional<unsigned> entryAttributes(int folderFd, const std::string& name) {
    return attributesAt(folderFd, name.c_str(), name);
}

bool IsFolder(const std::string& path) {
    const auto value = FileAttributes(path);
    return value && (*value & kFolder) != 0;
}

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsRootFolder(const std::string& path) {
    struct stat st {};
    struct stat root {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && ::stat("/", &root) == 0 &&
           st.st_dev == root.st_dev && st.st_ino == root.st_ino;
}

bool isEligibleAttributes(unsigned attributes) {
    return attributes != kHiddenSystemFolder && attributes != kHiddenSystemLink;
}

bool isEligibleFolder(const std::string& path) {
    if (IsRootFolder(path)) return true;
    const auto value = FileAttributes(path);
    return value && isEligibleAttributes(*value);
}

bool mayBeSystemFolderName(std::string_view name) {
    return (!name.empty() && name.front() == '.') || name == "lost+found" || name == "Trash";
}

bool isKernelFileSystem(unsigned long fileSystemType) {
    // devtmpfs reports tmpfs's number, which it shares with ordinary /tmp folders: it cannot be
    // told apart this way, and /dev holds no dot-folders to speak of.
    static constexpr std::array<unsigned long, 24> kKernel = {
        PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEVPTS_SUPER_MAGIC,    DEBUGFS_MAGIC,
        TRACEFS_MAGIC,      SECURITYFS_MAGIC,    SELINUX_MAGIC,         SMACK_MAGIC,
        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, RDTGROUP_SUPER_MAGIC,  PSTOREFS_MAGIC,
        EFIVARFS_MAGIC,     BPF_FS_MAGIC,        BINFMTFS_MAGIC,        NSFS_MAGIC,
        SOCKFS_MAGIC,       PIPEFS_MAGIC,        USBDEVICE_SUPER_MAGIC, ANON_INODE_FS_MAGIC,
        DEVMEM_MAGIC,       HUGETLBFS_MAGIC,
        0x62656570,  // configfs
        0x19800202,  // mqueue
    };
    for (const unsigned long type : kKernel) {
        if (type == fileSystemType) return true;
    }
    return false;
}

bool HasBadChars(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const size_t length = decodeUtf8(name, i, code);
        if (length == 0) return true;
        if (code < 32 || (code >= 127 && code <= 159) || code == U'?') return true;
        i += length;
    }
    return false;
}

}  // namespace kestrium::filelist
