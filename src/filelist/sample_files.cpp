// Recording and loading the sample files.
#include "filelist/sample_files.h"

#include <unordered_set>

#include "filelist/file_attributes.h"
#include "filelist/folder_scan.h"
#include "filelist/normalize_path.h"
#include "filelist/scramble_text.h"

namespace kestrium::filelist {

namespace {

// A separator is added only when the folder lacks one, so "/opt/app" gives "/opt/app/Samples", "/"
// gives "/Samples", and an empty folder gives "/Samples".
std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
    path.append(name);
    return path;
}

}  // namespace

std::string samplesFolder(const std::string& programFolder) {
    return joinPath(programFolder, kSamplesFolderName);
}

std::string sampleList(const std::string& programFolder) {
    const std::string folder = samplesFolder(programFolder);
    std::string list;
    // ListFiles keeps hidden and "~" names and does not enter sub-folders, and a missing folder
    // gives the empty text.
    for (const std::string& name : ListFiles(folder, kDroppedFolderPattern)) {
        if (!list.empty()) list.push_back('|');
        list += joinPath(folder, name);
    }
    return list;
}

bool sampleFilesNeedRecording(const KeyValueStore& settings) {
    // An absent key and a stored empty text both come back as "", so either one asks for a
    // recording.
    return settings.get(kSnapshotSetting, "").empty();
}

void RecordSampleFiles(KeyValueStore& settings, const std::string& programFolder) {
    // LoadSampleFiles must unscramble with this same key to read the list back.
    settings.set(kSnapshotSetting, ScrambleText(sampleList(programFolder), SampleListKey));
}

bool IsInList(const std::vector<std::string>& rows, std::string_view text) {
    // A plain exact comparison, with no normalising or case folding of either side.
    for (const std::string& row : rows) {
        if (row == text) return true;
    }
    return false;
}

std::vector<std::string> LoadSampleFiles(const KeyValueStore& settings,
                                         const std::vector<std::string>& rows) {
    const std::string list = UnscrambleText(settings.get(kSnapshotSetting, ""), SampleListKey);
    // Seeding the set with the current rows skips recorded paths that are already listed, and
    // inserting each accepted path skips a path recorded twice.
    std::unordered_set<std::string> listed(rows.begin(), rows.end());
    std::vector<std::string> added;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        std::string part = list.substr(start, end - start);
        // Stepping past the "|" lets a trailing "|" end the loop without an empty part, so "a|b|"
        // gives "a" and then "b".
        start = end + 1;
        if (PathExists(part) && listed.insert(part).second) added.push_back(std::move(part));
    }
    return added;
}

}  // namespace kestrium::filelist
