// The readers behind openWorkbook(), one per format. Each throws ReadError naming the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "workbook.h"

namespace kestrium::sheets {

class OleContainer;

std::unique_ptr<Workbook> openOoxmlWorkbook(const std::filesystem::path& path);
// The same for a package already in memory (decrypted from `path`); errors name `path`.
std::unique_ptr<Workbook> openOoxmlWorkbook(const std::filesystem::path& path,
                                            std::shared_ptr<const std::string> package);
std::unique_ptr<Workbook> openOpenDocumentWorkbook(const std::filesystem::path& path);
std::unique_ptr<Workbook> openFlatOpenDocumentWorkbook(const std::filesystem::path& path);
std::unique_ptr<Workbook> openXml2003Workbook(const std::filesystem::path& path);
std::unique_ptr<Workbook> openBiffWorkbook(const std::filesystem::path& path);
// The same for a file already opened (a bare BIFF stream or an OLE container); the workbook keeps
// it open while it reads.
std::unique_ptr<Workbook> openBiffWorkbook(std::unique_ptr<OleContainer> container);
std::unique_ptr<Workbook> openTextWorkbook(const std::filesystem::path& path);
std::unique_ptr<Workbook> openOfficeWorkbook(const std::filesystem::path& path);

}  // namespace kestrium::sheets
