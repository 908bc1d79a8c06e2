// Dropped file lists: URI decoding and the rows a drop appends.
#include "filelist/file_drop.h"

#include "filelist/file_attributes.h"
#include "filelist/normalize_path.h"

namespace kestrium::filelist {

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, so the caller
// can check both digits of an escape before decoding it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> localPath(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size()) return std::nullopt;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        const char c = uri[i];
        // Only the URI's ASCII capitals are lowered, which is enough because kScheme is all lower
        // case.
        if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kScheme[i]) return std::nullopt;
    }
    std::string_view rest = uri.substr(kScheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // The slash that ended the host stays, so every returned path begins with "/".
    rest = rest.substr(slash);
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // A "%" that is not followed by two hex digits, such as "%zz" or a trailing "%4", is kept
        // as a literal character.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;  // a query or fragment is no part of a file's path
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded "%00" refuses the URI, so no returned path holds a NUL byte.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::vector<std::string>> fileListFromUris(const std::vector<std::string>& uris) {
    if (uris.empty()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(uris.size());
    for (const std::string& uri : uris) {
        auto path = localPath(uri);
        // One non-local entry discards the paths already decoded and refuses the whole list.
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

// Text holding only comments or blank lines gives an empty list, which fileListFromUris refuses.
std::optional<std::vector<std::string>> fileListFromUriList(std::string_view text) {
    std::vector<std::string> uris;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left, the rest is the last line and the loop ends after it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Stripping one CR before the LF lets CRLF-separated text give the same URIs.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        uris.emplace_back(line);
    }
    return fileListFromUris(uris);
}

DropResult dropRows(const std::optional<std::vector<std::string>>& fileList,
                    const ScanProgressCallback& progress) {
    DropResult result;
    // With no file list, the result stays refused with no rows and no IsFolder call.
    if (!fileList) return result;
    result.accepted = true;
    for (const std::string& path : *fileList) {
        // An empty path, or one ending in the separator, is not tested and goes in as a file row.
        const bool folder = !path.empty() && path.back() != kSeparator && IsFolder(path);
        if (!folder) {
            result.rows.push_back(path);
            continue;
        }
        // The folder itself is not a row, and the scan's rows come back already normalised.
        ScanResult scan = scanFolder(path, kDroppedFolderPattern, progress);
        result.rows.insert(result.rows.end(), std::make_move_iterator(scan.files.begin()),
                           std::make_move_iterator(scan.files.end()));
        // After a cancel, the rows keep what that scan collected, and later dropped paths are not
        // appended.
        if (scan.cancelled) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}

}  // namespace kestrium::filelist
