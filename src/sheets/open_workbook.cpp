#include "open_workbook.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

#include "sheets/crypto/encrypted_package.h"
#include "readers.h"
#include "sheets/io/ole_container.h"
#include "sheets/io/zip_archive.h"

namespace kestrium::sheets {

namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool isTextExtension(const std::string& ext) {
    return ext == ".csv" || ext == ".tsv" || ext == ".txt" || ext == ".tab";
}

FileKind kindOfZip(const ZipArchive& zip) {
    try {
        if (zip.contains("xl/workbook.xml")) return FileKind::Ooxml;
        if (zip.contains("xl/workbook.bin")) return FileKind::Xlsb;
        if (zip.contains("mimetype")) {
            const std::string mime = zip.read("mimetype", 4096);
            if (mime.find("opendocument.spreadsheet") != std::string::npos)
                return FileKind::OpenDocument;
            return FileKind::Unknown;
        }
        if (zip.contains("content.xml")) return FileKind::OpenDocument;
        // Some writers name the main part differently; the content types say where it is.
        if (zip.contains("[Content_Types].xml")) {
            const std::string types = zip.read("[Content_Types].xml", 1 << 20);
            if (types.find("spreadsheetml.sheet.main") != std::string::npos ||
                types.find("ms-excel.sheet.macroEnabled.main") != std::string::npos ||
                types.find("spreadsheetml.template.main") != std::string::npos ||
                types.find("ms-excel.template.macroEnabled.main") != std::string::npos) {
                return FileKind::Ooxml;
            }
            if (types.find("sheet.binary") != std::string::npos) return FileKind::Xlsb;
        }
    } catch (const ReadError&) {
    }
    return FileKind::Unknown;
}

FileKind kindOfZip(const std::filesystem::path& path) {
    try {
        return kindOfZip(ZipArchive(path));
    } catch (const ReadError&) {
    }
    return FileKind::Unknown;
}

// The first bytes of a gzip stream inflated, as far as `head` reaches; empty when it is damaged
// from the start.
std::string inflateGzipHead(std::string_view head) {
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;
    std::string out(4096, '\0');
    state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(head.data()));
    state.avail_in = static_cast<uint32_t>(head.size());
    state.next_out = reinterpret_cast<uint8_t*>(out.data());
    state.avail_out = static_cast<uint32_t>(out.size());
    // A head cut short in the middle of a block still gives what it holds before the cut.
    isal_inflate(&state);
    out.resize(out.size() - state.avail_out);
    return out;
}

bool isGnumericXml(std::string_view text) {
    return text.find("http://www.gnumeric.org/v10.dtd") != std::string_view::npos;
}

// Lotus 1-2-3 files open with a BOF record giving the version: 0x0404 (wks), 0x0406 (wk1),
// and for the later three-dimensional files a record of 26 bytes with 0x1000 or 0x1002 (wk3, wk4).
bool isLotusWorksheet(std::string_view bytes) {
    using namespace std::string_view_literals;
    return bytes.starts_with("\x00\x00\x02\x00\x04\x04"sv) ||
           bytes.starts_with("\x00\x00\x02\x00\x06\x04"sv) ||
           bytes.starts_with("\x00\x00\x1A\x00\x00\x10\x04\x00"sv) ||
           bytes.starts_with("\x00\x00\x1A\x00\x02\x10\x04\x00"sv);
}

// A SYLK file opens with an ID record ("ID;PWXL;N;E") followed by records of a handful of types.
// A semicolon-separated text whose header begins "ID;P" ("ID;Product;Price") has data lines
// instead, so the lines after the first are checked as well.
bool isSylk(std::string_view bytes) {
    if (!bytes.starts_with("ID;P")) return false;
    size_t lines = 0;
    for (size_t start = bytes.find('\n'); start != std::string_view::npos;) {
        const size_t end = bytes.find('\n', start + 1);
        if (end == std::string_view::npos) break;  // cut short by the end of the head
        std::string_view line = bytes.substr(start + 1, end - start - 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == "E") return true;
        const size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos) return false;
        const std::string_view type = line.substr(0, semicolon);
        if (type != "B" && type != "C" && type != "F" && type != "P" && type != "O" &&
            type != "W" && type != "NN" && type != "NE" && type != "NU")
            return false;
        ++lines;
        start = end;
    }
    return lines > 0;
}

// Formats that only the office application reads: given to it when it is installed, refused
// with the format's name and the remedy otherwise.
std::unique_ptr<Workbook> openOfficeOnlyWorkbook(const std::filesystem::path& path, FileKind kind) {
    if (officeEngineAvailable()) return openOfficeWorkbook(path);
    throw ReadError::cannotOpen(path, Cause::NeedsOffice,
                                std::string(officeOnlyFormatName(kind)) +
                                    ": install LibreOffice to read it");
}

// An OOXML package in an OLE container, encrypted: read when the file format's default password
// opens it, refused as password-protected otherwise.
std::unique_ptr<Workbook> openEncryptedWorkbook(const OleContainer& ole) {
    const std::filesystem::path& path = ole.path();
    std::shared_ptr<const std::string> package = decryptPackage(ole);
    if (!package) throw ReadError::cannotOpen(path, Cause::Encrypted);
    // Errors name the file the package came from; a package that is not a zip is damaged.
    switch (kindOfZip(ZipArchive(package, path))) {
        case FileKind::Ooxml:
            return openOoxmlWorkbook(path, std::move(package));
        case FileKind::Xlsb:
            return openOfficeOnlyWorkbook(path, FileKind::Xlsb);
        default:
            throw ReadError::cannotOpen(path, Cause::Damaged);
    }
}

}  // namespace

bool hasTextFileName(const std::filesystem::path& path) {
    return isTextExtension(lowerExtension(path));
}

FileKind detectFileKind(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return FileKind::Missing;
    if (std::filesystem::is_directory(status)) return FileKind::Folder;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size == 0) return FileKind::Empty;

    std::ifstream in(path, std::ios::binary);
    std::array<char, 4096> head{};
    in.read(head.data(), head.size());
    const auto got = static_cast<size_t>(in.gcount());
    const std::string_view bytes(head.data(), got);

    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with(std::string_view("PK\x05\x06", 4))) {
        return kindOfZip(path);
    }
    if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return FileKind::Biff;
    // Bare BIFF2 to BIFF5 streams start with a BOF record.
    if (got >= 4 && bytes[0] == '\x09' &&
        (bytes[1] == '\x00' || bytes[1] == '\x02' || bytes[1] == '\x04' || bytes[1] == '\x08')) {
        return FileKind::Biff;
    }
    if (isLotusWorksheet(bytes)) return FileKind::Lotus;
    // A Gnumeric workbook is XML, nearly always gzip-compressed.
    if (bytes.starts_with("\x1F\x8B\x08")) {
        return isGnumericXml(inflateGzipHead(bytes)) ? FileKind::Gnumeric : FileKind::Unknown;
    }
    if (isSylk(bytes)) return FileKind::Sylk;
    const std::string_view text = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '<') {
        if (text.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos) {
            return FileKind::Xml2003;
        }
        if (text.find("urn:oasis:names:tc:opendocument:xmlns:office:1.0") !=
                std::string_view::npos &&
            text.find("document") != std::string_view::npos) {
            return FileKind::FlatOpenDocument;
        }
        if (isGnumericXml(text)) return FileKind::Gnumeric;
    }
    if (isTextExtension(lowerExtension(path))) return FileKind::Text;
    return FileKind::Unknown;
}

std::string_view officeOnlyFormatName(FileKind kind) {
    switch (kind) {
        case FileKind::Xlsb:
            return "a binary workbook (.xlsb)";
        case FileKind::Gnumeric:
            return "a Gnumeric workbook";
        case FileKind::Sylk:
            return "a SYLK file";
        case FileKind::Lotus:
            return "a Lotus 1-2-3 worksheet";
        default:
            return {};
    }
}

bool needsOfficeEngine(const std::filesystem::path& path) {
    return !officeOnlyFormatName(detectFileKind(path)).empty();
}

std::unique_ptr<Workbook> openWorkbook(const std::filesystem::path& path, Engine engine) {
    return openWorkbookAndKind(path, engine).workbook;
}

namespace {

std::unique_ptr<Workbook> openOfKind(const std::filesystem::path& path, FileKind kind,
                                     Engine engine) {
    switch (kind) {
        case FileKind::Missing:
            throw ReadError::cannotOpen(path, Cause::Missing);
        case FileKind::Folder:
            throw ReadError::cannotOpen(path, Cause::IsFolder);
        case FileKind::Empty:
            throw ReadError::cannotOpen(path, Cause::Empty);
        default:
            break;
    }
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw ReadError::cannotOpen(path, Cause::Unreadable);
    }
    if (engine == Engine::Office) {
        if (!officeEngineAvailable()) {
            throw ReadError::cannotOpen(path, Cause::OfficeMissing);
        }
        return openOfficeWorkbook(path);
    }
    switch (kind) {
        case FileKind::Ooxml:
            return openOoxmlWorkbook(path);
        case FileKind::OpenDocument:
            return openOpenDocumentWorkbook(path);
        case FileKind::FlatOpenDocument:
            return openFlatOpenDocumentWorkbook(path);
        case FileKind::Xml2003:
            return openXml2003Workbook(path);
        case FileKind::Biff: {
            // Opened once: the same container is looked into for an encrypted package and then
            // read by the xls reader or decrypted.
            auto ole = std::make_unique<OleContainer>(path);
            if (holdsEncryptedPackage(*ole)) return openEncryptedWorkbook(*ole);
            return openBiffWorkbook(std::move(ole));
        }
        case FileKind::Text:
            return openTextWorkbook(path);
        case FileKind::Xlsb:
        case FileKind::Gnumeric:
        case FileKind::Sylk:
        case FileKind::Lotus:
            return openOfficeOnlyWorkbook(path, kind);
        default:
            break;
    }
    const std::string ext = lowerExtension(path);
    if (ext.starts_with(".xl") || ext == ".ods" || ext == ".fods" || ext == ".xml") {
        throw ReadError::cannotOpen(path, Cause::Damaged);
    }
    throw ReadError::cannotOpen(path, Cause::Unsupported);
}

}  // namespace

OpenedWorkbook openWorkbookAndKind(const std::filesystem::path& path, Engine engine) {
    const FileKind kind = detectFileKind(path);
    return {openOfKind(path, kind, engine), kind};
}

}  // namespace kestrium::sheets
