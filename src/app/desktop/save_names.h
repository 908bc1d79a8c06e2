// The names the window saves to: from the dialog's text to the file system's bytes, the
// extension a typed name lacks, and the question asked before a file is replaced. Shared by the
// main window's exports and the explorer's.
#pragma once

#include <QString>
#include <filesystem>

namespace kestrium::app {

// The dialog's text as the file system's bytes (a name that is not valid UTF-8 keeps its bytes).
std::filesystem::path localPath(const QString& path);

// A name typed without an extension gets `extension` (".csv"), which is what the file holds and
// what the desktop opens it by; a leading dot (a hidden file's name) is no extension.
QString withExtension(const QString& path, const QString& extension);

// "Are you sure you wish to overwrite NAME ?"
QString overwriteQuestion(const QString& path);

}  // namespace kestrium::app
