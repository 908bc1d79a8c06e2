// The spreadsheet engine: recognises a file by its content and opens it with the reader that
// fits, or with the office application when that engine is chosen.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "workbook.h"

namespace kestrium::sheets {

enum class Engine {
    Builtin,  // our own readers; always available
    Office,   // an installed office application converting sheets to text (optional)
};

enum class FileKind {
    Missing,
    Folder,
    Empty,
    Ooxml,            // xlsx, xlsm, xltx, xltm
    Xlsb,             // binary OOXML: only the office engine reads it
    Gnumeric,         // Gnumeric workbook (gzip-compressed or plain XML): office engine only
    Sylk,             // SYLK (symbolic link) file: office engine only
    Lotus,            // Lotus 1-2-3 worksheet (wks, wk1, wk3, wk4): office engine only
    OpenDocument,     // ods, ots
    FlatOpenDocument, // fods
    Biff,             // xls (an OLE container with a Workbook stream)
    Xml2003,          // Excel 2003 XML spreadsheet
    Text,             // csv, tsv, txt
    Unknown,
};

// Looks at the file's first bytes (and for zip packages, at their parts) rather than its name.
// Text files are recognised by name (.csv, .tsv, .txt) when their bytes show no other format.
FileKind detectFileKind(const std::filesystem::path& path);

// Whether the file's name is one the text reader takes (.csv, .tsv, .txt, .tab), without a look
// at its bytes (which may still show another format).
bool hasTextFileName(const std::filesystem::path& path);

// Opens a workbook. Throws ReadError naming the file and the cause when it cannot be opened.
// With Engine::Builtin, formats only the office application reads (xlsb, Gnumeric, SYLK, Lotus
// 1-2-3) go to it when it is installed; without it the message names the format.
std::unique_ptr<Workbook> openWorkbook(const std::filesystem::path& path,
                                       Engine engine = Engine::Builtin);

// A workbook opened, and the kind of file it was found to be on opening it.
struct OpenedWorkbook {
    std::unique_ptr<Workbook> workbook;
    FileKind kind = FileKind::Unknown;
};

// The same as openWorkbook(), telling the kind found as well, for callers that treat some kinds
// differently without looking at the file a second time.
OpenedWorkbook openWorkbookAndKind(const std::filesystem::path& path,
                                   Engine engine = Engine::Builtin);

// Whether the file is of a kind only the office engine reads (so that a run with the built-in
// engine hands it to the office application all the same).
bool needsOfficeEngine(const std::filesystem::path& path);

// What a user calls a kind of file only the office engine reads, as messages name it ("a Gnumeric
// workbook"); empty for the other kinds.
std::string_view officeOnlyFormatName(FileKind kind);

// Whether an office application that the office engine can drive is installed.
bool officeEngineAvailable();

// Whether the engine can be used here: the built-in one always can, the office one when installed.
bool engineAvailable(Engine engine);

// Whether a spreadsheet application of this user is running now (LibreOffice, Gnumeric), which
// the window warns about before a run.
bool spreadsheetAppRunning();

}  // namespace kestrium::sheets
