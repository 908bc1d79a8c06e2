// Placeholder until this reader lands.
#include "readers.h"
#include "spreadsheet_bridge.h"

namespace kestrium::bridge {

// Always throws, so every open through this engine fails as unsupported.
std::unique_ptr<Workbook> openOfficeWorkbook(const std::filesystem::path& path) {
    throw BridgeError::cannotOpen(path, cause::kUnsupported);
}

bool officeEngineAvailable() { return false; }

// Only Engine::Builtin is reported as available, since officeEngineAvailable always returns false.
bool engineAvailable(Engine engine) { return engine == Engine::Builtin || officeEngineAvailable(); }

bool spreadsheetAppRunning() { return false; }

}  // namespace kestrium::bridge
