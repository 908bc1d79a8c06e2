// Where the window finds its images (the pointers, the icon) and the Samples folder. In the build
// tree, and in an install that keeps everything in one folder, they lie beside the program; a
// system install (the Debian package: /usr/bin/kestrium) keeps them in the data folder
// (/usr/share/kestrium), which the build names relative to the program's folder so that any
// installation prefix works.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::filelist {

// `programFolder` when a Samples folder lies beside the program; otherwise `programFolder` joined
// with `dataFolderFromProgram` (such as "../share/kestrium"), normalised, when that folder exists;
// otherwise `programFolder`, so that a missing image is looked for, and missed, where it always
// was.
std::string programDataFolder(const std::string& programFolder,
                              std::string_view dataFolderFromProgram);

}  // namespace kestrium::filelist
