#include "open_workbook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

#include "sheets/crypto/encrypted_package.h"
#include "readers.h"
#include "sheets/io/zip_archive.h"

namespace kestrium::sheets {

BridgeError BridgeError::cannotOpen(const std::filesystem::path& path, std::string_view why) {
    return BridgeError("cannot open '" + path.string() + "': " + std::string(why));
}

BridgeError BridgeError::cannotRead(const std::filesystem::path& path, std::string_view sheet,
                                    std::string_view why) {
    return BridgeError("cannot read sheet '" + std::string(sheet) + "' of '" + path.string() +
                       "': " + std::string(why));
}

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
    } catch (const BridgeError&) {
    }
    return FileKind::Unknown;
}

FileKind kindOfZip(const std::filesystem::path& path) {
    try {
        return kindOfZip(ZipArchive(path));
    } catch (const BridgeError&) {
    }
    return FileKind::Unknown;
}

std::unique_ptr<Workbook> openXlsbWorkbook(const std::filesystem::path& path) {
    if (officeEngineAvailable()) return openOfficeWorkbook(path);
    throw BridgeError::cannotOpen(
        path, "binary workbooks (.xlsb) can only be read when LibreOffice is installed");
}

// An OOXML package in an OLE container, encrypted: read when the file format's default password
// opens it, refused as password-protected otherwise.
std::unique_ptr<Workbook> openEncryptedWorkbook(const std::filesystem::path& path) {
    std::shared_ptr<const std::string> package = decryptPackage(path);
    if (!package) throw BridgeError::cannotOpen(path, cause::kEncrypted);
    // Errors name the file the package came from; a package that is not a zip is damaged.
    switch (kindOfZip(ZipArchive(package, path))) {
        case FileKind::Ooxml:
            return openOoxmlWorkbook(path, std::move(package));
        case FileKind::Xlsb:
            return openXlsbWorkbook(path);
        default:
            throw BridgeError::cannotOpen(path, cause::kDamaged);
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
    }
    if (isTextExtension(lowerExtension(path))) return FileKind::Text;
    return FileKind::Unknown;
}

bool needsOfficeEngine(const std::filesystem::path& path) {
    return detectFileKind(path) == FileKind::Xlsb;
}

std::unique_ptr<Workbook> openWorkbook(const std::filesystem::path& path, Engine engine) {
    const FileKind kind = detectFileKind(path);
    switch (kind) {
        case FileKind::Missing:
            throw BridgeError::cannotOpen(path, cause::kMissing);
        case FileKind::Folder:
            throw BridgeError::cannotOpen(path, cause::kIsFolder);
        case FileKind::Empty:
            throw BridgeError::cannotOpen(path, cause::kEmpty);
        default:
            break;
    }
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw BridgeError::cannotOpen(path, cause::kUnreadable);
    }
    if (engine == Engine::Office) {
        if (!officeEngineAvailable()) {
            throw BridgeError::cannotOpen(
                path, "the office engine was chosen but LibreOffice is not installed");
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
        case FileKind::Biff:
            if (holdsEncryptedPackage(path)) return openEncryptedWorkbook(path);
            return openBiffWorkbook(path);
        case FileKind::Text:
            return openTextWorkbook(path);
        case FileKind::Xlsb:
            return openXlsbWorkbook(path);
        default:
            break;
    }
    const std::string ext = lowerExtension(path);
    if (ext.starts_with(".xl") || ext == ".ods" || ext == ".fods" || ext == ".xml") {
        throw BridgeError::cannotOpen(path, cause::kDamaged);
    }
    throw BridgeError::cannotOpen(path, cause::kUnsupported);
}

}  // namespace kestrium::sheets
