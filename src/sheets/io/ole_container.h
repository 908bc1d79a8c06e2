// An OLE compound file (xls workbooks, encrypted OOXML packages) opened once and shared by the
// code that looks inside it: the check for an encrypted package, its decryption and the xls
// reader. libgsf's types appear here only as names; the folder's .cpp files use them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

typedef struct _GsfInput GsfInput;
typedef struct _GsfInfile GsfInfile;

namespace kestrium::sheets {

// Drops a libgsf object's reference.
struct GsfUnref {
    void operator()(void* object) const;
};
using GsfInputPtr = std::unique_ptr<GsfInput, GsfUnref>;

class OleContainer {
public:
    // Opens the file at `path`, and its directory when its first bytes are an OLE signature.
    // Throws ReadError (Cause::Unreadable) naming `path` when the file cannot be opened; a file
    // that is not a compound file, or one whose directory libgsf refuses, still opens (isOle()
    // tells them apart).
    explicit OleContainer(const std::filesystem::path& path);
    ~OleContainer();
    OleContainer(const OleContainer&) = delete;
    OleContainer& operator=(const OleContainer&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Whether the file starts with the OLE signature (a bare BIFF stream does not).
    bool hasOleSignature() const { return m_signature; }
    // Whether the container's directory was read: false for a file without the signature and
    // for a compound file damaged beyond reading.
    bool isOle() const { return m_root != nullptr; }

    // The whole file, as bytes.
    GsfInput* file() const { return m_file; }
    // The size of the file in bytes.
    uint64_t fileSize() const;
    // The index of the top-level stream named `name` (matched without regard to case), or -1;
    // -1 as well when the directory was not read.
    int findStream(std::string_view name) const;
    // The top-level stream at `index`, or null when its sectors cannot be followed.
    GsfInputPtr openStream(int index) const;

    // How many containers this process has opened, so that a test can check that opening a
    // workbook reads its file's container once.
    static uint64_t openedSoFar();

private:
    std::filesystem::path m_path;
    GsfInput* m_file = nullptr;
    GsfInfile* m_root = nullptr;
    bool m_signature = false;
};

}  // namespace kestrium::sheets
