// The folder scan on POSIX directory listings: one pass per folder, level by level.
#include "filelist/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "counting/unicode_text.h"
#include "filelist/file_attributes.h"
#include "filelist/normalize_path.h"

namespace kestrium::filelist {

namespace {

unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Length of the character (UTF-8 sequence) at text[i]; a stray byte counts as one character.
size_t characterLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return k;
    }
    return length;
}

// Iterative wildcard match with backtracking to the last "*": linear in practice, never
// exponential however many stars the pattern holds.
bool wildcardMatch(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && foldAscii(static_cast<unsigned char>(pattern[p])) ==
                                             foldAscii(static_cast<unsigned char>(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = starN += characterLength(name, starN);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

using FolderId = std::pair<dev_t, ino_t>;

struct Listing {
    bool opened = false;
    int error = 0;
    std::vector<std::pair<std::string, FolderId>> folders;  // eligible sub-folders
    std::vector<std::string> files;                         // files to add
};

bool tooLongName(std::string_view name) {
    return name.size() >= kMaxNameLength;
}

// A file the scan adds: an existing regular file, not named "~...", whose value is not 34.
bool isAddedFile(const std::string& name, const struct stat& target) {
    if (!S_ISREG(target.st_mode) || name.front() == '~') return false;
    unsigned value = kArchive;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) value |= kReadOnly;
    if (name.front() == '.') value |= kHidden;
    return value != kHiddenArchiveFile;
}

// Reads one folder once: its eligible sub-folders (when wanted) and its files to add (when a
// pattern is given, else none). `forScan` applies the scan's "~" and value-34 rules to the files;
// without it every existing matching file is kept (ListFiles).
Listing readFolder(const std::string& folder, bool wantFolders, const std::string_view* pattern,
                   bool forScan) {
    Listing listing;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.error = errno;
        return listing;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        listing.error = errno;
        ::close(fd);
        return listing;
    }
    listing.opened = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // A failure part way keeps what was read; the folder stays.
            listing.error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const unsigned char type = entry->d_type;
        const bool maybeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
        const bool matches = pattern != nullptr && matchesPattern(name, *pattern);
        if (!(wantFolders && maybeFolder) && !matches) continue;

        struct stat target {};
        if (::fstatat(fd, name.c_str(), &target, 0) != 0) continue;  // gone, or a broken link
        if (S_ISDIR(target.st_mode)) {
            if (!wantFolders || tooLongName(name) || HasBadChars(name)) continue;
            // Only a few names can have the values 22 or 1046.
            if (mayBeSystemFolderName(name)) {
                const auto value = entryAttributes(fd, name);
                if (!value || !isEligibleAttributes(*value)) continue;
            }
            listing.folders.emplace_back(name, FolderId{target.st_dev, target.st_ino});
        } else if (matches) {
            if (forScan ? isAddedFile(name, target) : S_ISREG(target.st_mode)) {
                listing.files.push_back(name);
            }
        }
    }
    ::closedir(dir);
    std::vector<std::tuple<std::string, std::string, FolderId>> keyed;
    keyed.reserve(listing.folders.size());
    for (auto& [name, id] : listing.folders)
        keyed.emplace_back(toLowerCase(name), std::move(name), id);
    std::sort(keyed.begin(), keyed.end());
    listing.folders.clear();
    for (auto& [key, name, id] : keyed) listing.folders.emplace_back(std::move(name), id);
    sortNames(listing.files);
    return listing;
}

std::optional<FolderId> folderId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

bool removedWhenUnlisted(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR;
}

// One scan: the folder list level by level; with a pattern, the files of each folder as it is
// taken up, which is the folder list's order.
class Walker {
public:
    Walker(const std::string_view* pattern, const ScanProgressCallback& progress)
        : m_pattern(pattern), m_progress(progress) {}

    ScanResult run(const FolderList& start, bool recurse) {
        struct Item {
            std::string path;
            bool known;  // a sub-folder found by the scan: a folder, eligible, not seen before
        };
        std::vector<Item> level;
        for (const std::string& path : start) {
            level.push_back({path, false});
            if (const auto id = folderId(path)) m_seen.insert(*id);
        }
        for (size_t depth = 0; !level.empty(); ++depth) {
            std::vector<Item> next;
            for (Item& item : level) {
                ++m_examined;
                if (m_progress && !m_progress({m_examined, m_result.folders.size(),
                                               m_result.files.size(), item.path})) {
                    m_result.cancelled = true;
                    return std::move(m_result);
                }
                const std::string& path = item.path;
                const bool folder = item.known || IsFolder(path);
                const bool search = folder && (depth == 0 || recurse) &&
                                    path.size() < kMaxPathLength &&
                                    (item.known || isEligibleFolder(path));
                if (!search) {
                    // Kept, not searched; its own files are still listed.
                    m_result.folders.push_back(path);
                    if (m_pattern != nullptr && folder) {
                        addFiles(path, readFolder(path, false, m_pattern, true).files);
                    }
                    continue;
                }
                Listing listing = readFolder(path, true, m_pattern, true);
                if (!listing.opened && removedWhenUnlisted(listing.error)) {
                    m_result.unlisted.push_back({path, listing.error});
                    continue;
                }
                m_result.folders.push_back(path);
                addFiles(path, listing.files);
                for (auto& [name, id] : listing.folders) {
                    if (!m_seen.insert(id).second) continue;  // a link back to a folder we have
                    next.push_back({path + name + kSeparator, true});
                }
            }
            level = std::move(next);
        }
        return std::move(m_result);
    }

private:
    void addFiles(const std::string& entry, const std::vector<std::string>& names) {
        // The entry ends in the separator: drop it, then join folder, separator and name.
        const std::string folder = entry.substr(0, entry.size() - 1);
        for (const std::string& name : names) {
            m_result.files.push_back(NormalizePath(folder + kSeparator + name));
        }
    }

    const std::string_view* m_pattern;
    const ScanProgressCallback& m_progress;
    ScanResult m_result;
    std::set<FolderId> m_seen;
    size_t m_examined = 0;
};

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (wildcardMatch(name, pattern)) return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           wildcardMatch(name, pattern.substr(0, pattern.size() - 2));
}

void sortNames(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(toLowerCase(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view pattern) {
    return readFolder(folder, false, &pattern, false).files;
}

bool GetSubDirectories2016(FolderList& folders, bool recurse,
                           const ScanProgressCallback& progress) {
    ScanResult result = Walker(nullptr, progress).run(folders, recurse);
    folders = std::move(result.folders);
    return !result.cancelled;
}

ScanResult scanFolder(const std::string& folder, std::string_view pattern,
                      const ScanProgressCallback& progress) {
    return Walker(&pattern, progress).run({folder + kSeparator}, true);
}

}  // namespace kestrium::filelist
