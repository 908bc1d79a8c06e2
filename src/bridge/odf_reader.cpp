// Placeholder until this reader lands.
#include "readers.h"

namespace kestrium::bridge {

std::unique_ptr<Workbook> openOpenDocumentWorkbook(const std::filesystem::path& path) {
    throw BridgeError::cannotOpen(path, cause::kUnsupported);
}

std::unique_ptr<Workbook> openFlatOpenDocumentWorkbook(const std::filesystem::path& path) {
    throw BridgeError::cannotOpen(path, cause::kUnsupported);
}

}  // namespace kestrium::bridge
