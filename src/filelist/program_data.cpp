// Choosing between the program's own folder and the installed data folder.
#include "filelist/program_data.h"

#include <filesystem>
#include <system_error>

#include "filelist/sample_files.h"

namespace kestrium::filelist {

std::string programDataFolder(const std::string& programFolder,
                              std::string_view dataFolderFromProgram) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(samplesFolder(programFolder), error)) return programFolder;
    if (dataFolderFromProgram.empty()) return programFolder;
    const fs::path data = (fs::path(programFolder) / dataFolderFromProgram).lexically_normal();
    if (!fs::is_directory(data, error)) return programFolder;
    std::string folder = data.string();
    // lexically_normal keeps a closing separator that the relative part ended with.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace kestrium::filelist
