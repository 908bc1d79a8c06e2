// Processes, in one place: starting a program without a shell and waiting for it for a while,
// finding a program in PATH, and the names of this user's running processes.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::platform {

// Where a started program's standard input comes from.
enum class Input {
    Null,     // /dev/null, so that it never waits for a terminal
    Inherit,  // this process's own
};

// Where a started program's standard output or error goes.
enum class Output {
    Inherit,  // this process's own
    Null,     // /dev/null
    Capture,  // into ProcessResult::output
};

// What becomes of a program still running when the wait is over.
enum class AtWaitEnd {
    Kill,          // killed, with its process group when it has one of its own
    LeaveRunning,  // left to run on, reaped whenever it ends so that it leaves no zombie
};

struct ProcessOptions {
    Input standardInput = Input::Null;
    Output standardOutput = Output::Inherit;
    Output standardError = Output::Inherit;
    // At most this much captured output is kept; the rest is read and dropped.
    std::size_t outputLimit = std::size_t{1} << 20;
    // Variables set in the program's environment over this process's own (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // A process group of its own, so that whatever it starts is killed with it.
    bool ownProcessGroup = false;
    // A session of its own: it outlives this process and its terminal.
    bool ownSession = false;
    // How long to wait for it to end; zero does not wait.
    std::chrono::milliseconds wait{0};
    AtWaitEnd atWaitEnd = AtWaitEnd::Kill;
};

struct ProcessResult {
    int startError = 0;  // errno when it could not be started (nothing else is set then)
    // Set when it ended within the wait: its exit status, or 128 + the signal that ended it.
    std::optional<int> exitStatus;
    bool killed = false;  // it was still running when the wait was over, and was killed
    std::string output;   // what it wrote to the captured streams
};

// Starts `argv` (argv[0] the program's full path, never looked up nor run through a shell) with
// the signal dispositions and mask a freshly started program expects, and waits as `options`
// says.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// The full path of the executable file `name` in a folder of PATH (or of /usr/local/bin,
// /usr/bin and /bin when PATH is unset or empty). Empty and relative entries are passed over:
// a program is never run from whatever the current folder happens to be.
std::optional<std::filesystem::path> findProgram(std::string_view name);

// The names (as the kernel keeps them, at most 15 bytes) of this user's running processes. A
// process that has ended but is not yet reaped by its parent is not running.
std::vector<std::string> userProcessNames();

}  // namespace kestrium::platform
