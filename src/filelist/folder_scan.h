// The folder scan: collects a folder and every folder below it, breadth first, and lists the
// files in each whose names match a pattern. Used by the "Add All" route (pattern "*.xls*"), by
// dropped folders (pattern "*.*"), by the sample files and by the command line.
//
// The scan is plain blocking code that reports progress through a callback once per folder it
// examines; the callback may cancel. The window runs it off its user-interface thread and keeps
// the window responsive that way. Each folder is read once: its sub-folders and its matching
// files come from the same listing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::filelist {

inline constexpr std::string_view kFolderScanPattern = "*.xls*";
inline constexpr std::string_view kDroppedFolderPattern = "*.*";

// The longest folder path (with its closing separator) that is still searched for sub-folders, and
// the longest sub-folder name that is followed: the platform's own limits.
inline constexpr size_t kMaxPathLength = 4096;
inline constexpr size_t kMaxNameLength = 256;

// Folder paths, each ending in the separator, in scan order. May hold a path twice.
using FolderList = std::vector<std::string>;

// Wildcard match without regard to (ASCII) case: "*" matches any run of characters, dots
// included, "?" one character. A pattern ending in ".*" also matches names without that dot, so
// "*.*" matches every name.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Sorts names without regard to case (then by their bytes, so the order is total). The platform
// lists a folder in no particular order; sorting makes every scan give the same order.
void sortNames(std::vector<std::string>& names);

// The names (without folder) of the existing files of `folder` whose names match `pattern`,
// hidden files included, folders excluded, sorted. Empty when there are none or the folder cannot
// be listed.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view pattern);

struct ScanProgress {
    size_t foldersExamined = 0;  // folders taken up so far, this one included
    size_t foldersFound = 0;     // folders in the folder list so far
    size_t filesFound = 0;       // files collected so far (0 when only folders are collected)
    std::string_view folder;     // the folder being taken up, ending in the separator
};

// Called once per folder examined, before it is listed. Return false to cancel the scan.
// Called on the thread that runs the scan.
using ScanProgressCallback = std::function<bool(const ScanProgress&)>;

// A folder dropped from the folder list because it could not be listed.
struct UnlistedFolder {
    std::string path;  // ending in the separator
    int error = 0;     // errno of the failed listing
};

// Appends to `folders` the folders below its entries: every entry's eligible sub-folders, then
// (when `recurse`) theirs, level by level, each level grouped by parent in the order of the level
// above and, within a parent, sorted by name. Sub-folders whose names are too long, have bad
// characters (HasBadChars) or are hidden system folders (value 22 or 1046: the desktop's trash
// folders among them) are passed over with everything below them. An entry that is not a folder,
// is not eligible, or is too long stays but is not searched. An entry that cannot be listed for
// want of permission or because it has gone is removed. A folder (device and inode) already
// collected is not collected again, so a link loop ends. Returns false when the callback cancelled;
// the list then holds what was collected so far.
bool GetSubDirectories2016(FolderList& folders, bool recurse,
                           const ScanProgressCallback& progress = {});

struct ScanResult {
    std::vector<std::string> files;  // the rows to append, in order, each through NormalizePath
    FolderList folders;              // the folder list the files were collected from
    std::vector<UnlistedFolder> unlisted;
    bool cancelled = false;  // files and folders then hold what was collected so far
};

// The whole folder scan of one folder: GetSubDirectories2016 on a list holding the folder, then
// for each folder in list order the names of ListFiles(folder, pattern) that do not begin with
// "~", that are existing files and whose attribute value is not exactly 34.
ScanResult scanFolder(const std::string& folder, std::string_view pattern = kFolderScanPattern,
                      const ScanProgressCallback& progress = {});

}  // namespace kestrium::filelist
