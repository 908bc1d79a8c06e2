// Files and folders dropped on the input list from a file manager: whether the drop is taken,
// and which rows it appends. Pure apart from reading the dropped folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/folder_scan.h"

namespace kestrium::filelist {

// The local paths of a list of URIs ("file:///home/ann/Book1.xlsx", percent-encoded), in order;
// nothing when the list is empty or any entry is not a local file, since such a drop is not a list
// of files. "file://localhost/..." counts as local.
std::optional<std::vector<std::string>> fileListFromUris(const std::vector<std::string>& uris);

// The same for the text of a "text/uri-list" drop: one URI per line, "#" lines are comments.
std::optional<std::vector<std::string>> fileListFromUriList(std::string_view text);

struct DropResult {
    bool accepted = false;          // false: the drop is refused and nothing is appended
    std::vector<std::string> rows;  // the rows to append, in order
    bool cancelled = false;         // the progress callback cancelled a folder's scan
};

// True when a drop offering this file list is taken: anything that is not a list of files is
// refused (the pointer shows that no drop is possible).
inline bool acceptsDrop(const std::optional<std::vector<std::string>>& fileList) {
    return fileList.has_value();
}

// The rows a drop appends: for each dropped path in order, a folder contributes every file of it
// and of its sub-folders (the folder scan with the pattern "*.*", so any extension) and a file is
// appended unchanged, without any test. A path ending in the separator (the root) is not taken
// for a folder and is appended as it is.
DropResult dropRows(const std::optional<std::vector<std::string>>& fileList,
                    const ScanProgressCallback& progress = {});

}  // namespace kestrium::filelist
