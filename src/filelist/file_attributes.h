// The file tests of the input list's routes: attribute values in the bit layout the routes compare
// against (read-only 1, hidden 2, system 4, folder 16, archive 32, reparse point 1024), whether a
// path is a folder or an existing file, and which names are unfit for a folder scan.
//
// How the bits are read on this platform:
// - hidden: the name begins with "." (and "lost+found");
// - system: a folder on a kernel or pseudo file system (proc, sysfs, devpts...), "lost+found", and
//   the desktop's trash: "$XDG_DATA_HOME/Trash" (by default ~/.local/share/Trash) and, at a
//   volume's top, ".Trash" or ".Trash-UID". Such a folder is hidden too (the home trash is hidden
//   like "lost+found", since its name has no dot), so it has the value 22 and a folder scan passes
//   it over, as it would the recycle bin: what the user threw away is not counted again;
// - archive: a regular file (the state every new file has where the bit exists);
// - read-only: a file whose permission bits grant write to nobody, whoever asks;
// - reparse point: a symbolic link to a folder.
// A writable dot-file is thus 34 (hidden + archive), which is what keeps office lock files such as
// ".~lock.Book1.xlsx#" out of a scan, while a read-only dot-file (35) is added.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrium::filelist {

enum FileAttribute : unsigned {
    kReadOnly = 1,
    kHidden = 2,
    kSystem = 4,
    kFolder = 16,
    kArchive = 32,
    kReparsePoint = 1024,
};

// Whole attribute values that the scans compare against.
inline constexpr unsigned kHiddenSystemFolder = kHidden | kSystem | kFolder;        // 22
inline constexpr unsigned kHiddenSystemLink = kHiddenSystemFolder | kReparsePoint;  // 1046
inline constexpr unsigned kHiddenArchiveFile = kHidden | kArchive;                  // 34

// The attribute value of a path, or nothing when it cannot be read. Symbolic links are followed
// for everything but the reparse-point bit.
std::optional<unsigned> FileAttributes(const std::string& path);

// The same for the entry `name` of the folder open as `folderFd` (a descriptor from open()).
std::optional<unsigned> entryAttributes(int folderFd, const std::string& name);

// True when the path's attributes carry the folder bit; false when not or when unreadable.
bool IsFolder(const std::string& path);

// True when the path names an existing regular file (symbolic links followed). A folder, a
// missing path and anything that cannot be examined give false. Needs no right to read the file.
bool IsExistingFile(const std::string& path);

// True when the path's modification time can be read: files and folders alike. Never fails.
bool PathExists(const std::string& path);

// True for the root of the file system: it is searched whatever its attributes say.
bool IsRootFolder(const std::string& path);

// True when a folder scan searches the folder: a root folder, or a value other than 22 and 1046.
bool isEligibleFolder(const std::string& path);
bool isEligibleAttributes(unsigned attributes);

// True when a folder of this name can have the value 22 or 1046: a dot-name, "lost+found", or
// "Trash" (the home trash). A scan reads the attributes of these folders only.
bool mayBeSystemFolderName(std::string_view name);

// True for a file system of the kernel rather than of files (statfs's f_type).
bool isKernelFileSystem(unsigned long fileSystemType);

// True when a folder name is unfit for a scan: a control character (below 32, or 127 to 159), a
// "?", or bytes that are not valid UTF-8. Letters of every script are fine.
bool HasBadChars(std::string_view name);

}  // namespace kestrium::filelist
