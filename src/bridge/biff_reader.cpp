// Placeholder until this reader lands.
#include "readers.h"

namespace kestrium::bridge {

std::unique_ptr<Workbook> openBiffWorkbook(const std::filesystem::path& path) {
    throw BridgeError::cannotOpen(path, cause::kUnsupported);
}

}  // namespace kestrium::bridge
