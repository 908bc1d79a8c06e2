// Starting programs (exit status, start errors, redirection, environment, the wait and what
// happens at its end), the PATH search and the scan of this user's processes, with real programs
// from /bin and small ones made in a scratch folder.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scratch folder of this test's own, and PATH put back as it was.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("platform-process-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        if (const char* path = std::getenv("PATH")) m_oldPath = path;
    }
    void TearDown() override {
        if (m_oldPath) {
            ::setenv("PATH", m_oldPath->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
        fs::remove_all(m_root);
    }
    // A file `name` in `folder` (made if needed) with `mode`.
    fs::path file(const fs::path& folder, const std::string& name, fs::perms mode) {
        fs::create_directories(m_root / folder);
        const fs::path path = m_root / folder / name;
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        fs::permissions(path, mode);
        return path;
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
    std::optional<std::string> m_oldPath;
};

ProcessResult shell(const std::string& script, ProcessOptions options) {
    return runProcess({"/bin/sh", "-c", script}, options);
}

ProcessOptions waitingFor(std::chrono::milliseconds wait) {
    ProcessOptions options;
    options.wait = wait;
    return options;
}

TEST_F(Process, ReportsTheExitStatusOrWhyItCouldNotStart) {
    const struct {
        std::vector<std::string> argv;
        int startError;
        std::optional<int> exitStatus;
    } cases[] = {
        {{"/bin/true"}, 0, 0},
        {{"/bin/false"}, 0, 1},
        {{"/bin/sh", "-c", "exit 7"}, 0, 7},
        {{"/bin/sh", "-c", "kill -9 $$"}, 0, 128 + 9},
        // Never looked up in PATH nor handed to a shell.
        {{"true"}, ENOENT, std::nullopt},
        {{"/nonexistent/program"}, ENOENT, std::nullopt},
        {{}, EINVAL, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(nothing)" : c.argv.back());
        const ProcessResult result = runProcess(c.argv, waitingFor(10s));
        EXPECT_EQ(result.startError, c.startError);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_FALSE(result.killed);
    }
}

TEST_F(Process, CapturesNullsOrPassesOnItsStreams) {
    ProcessOptions options = waitingFor(10s);
    options.standardOutput = Output::Capture;
    options.standardError = Output::Null;
    EXPECT_EQ(shell("echo out; echo err >&2; cat", options).output, "out\n");

    options.standardError = Output::Capture;
    EXPECT_EQ(shell("echo out; echo err >&2", options).output, "out\nerr\n");

    // Standard input is /dev/null unless asked otherwise: `cat` ends at once.
    options.standardOutput = Output::Null;
    options.standardError = Output::Capture;
    EXPECT_EQ(shell("cat; echo done >&2", options).output, "done\n");

    options.standardOutput = Output::Capture;
    options.outputLimit = 5;
    EXPECT_EQ(shell("echo 0123456789", options).output, "01234");
}

TEST_F(Process, SetsTheGivenVariablesOverItsOwnEnvironment) {
    ::setenv("KESTRIUM_PROCESS_TEST_KEPT", "kept", 1);
    ::setenv("KESTRIUM_PROCESS_TEST_SET", "old", 1);
    ProcessOptions options = waitingFor(10s);
    options.standardOutput = Output::Capture;
    options.environment = {{"KESTRIUM_PROCESS_TEST_SET", "new"}};
    EXPECT_EQ(shell("echo $KESTRIUM_PROCESS_TEST_KEPT $KESTRIUM_PROCESS_TEST_SET; env | "
                    "grep -c KESTRIUM_PROCESS_TEST_SET=",
                    options)
                  .output,
              "kept new\n1\n");
}

// Whether process `pid` has ended (gone, or ended and not yet reaped by whoever adopted it).
bool ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] == 'Z' ||
           line[nameEnd + 2] == 'X';
}

bool endsWithin(const std::string& pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(Process, AtTheWaitsEndKillsItsWholeGroupOrLeavesItRunning) {
    ProcessOptions options = waitingFor(300ms);
    options.standardOutput = Output::Capture;
    options.ownProcessGroup = true;
    // The shell starts a program of its own and says which; both are killed.
    ProcessResult result = shell("sleep 30 & echo $!; wait", options);
    EXPECT_TRUE(result.killed);
    EXPECT_FALSE(result.exitStatus);
    ASSERT_FALSE(result.output.empty());
    result.output.pop_back();
    EXPECT_TRUE(endsWithin(result.output, 5s)) << "process " << result.output << " lives on";

    ProcessOptions detached = waitingFor(50ms);
    detached.ownSession = true;
    detached.atWaitEnd = AtWaitEnd::LeaveRunning;
    const fs::path marker = root() / "marker";
    result = shell("sleep 0.3; touch '" + marker.string() + "'", detached);
    EXPECT_FALSE(result.killed);
    EXPECT_FALSE(result.exitStatus);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(fs::exists(marker)) << "the program left running did not finish";

    // Without a wait, nothing is waited for.
    detached.wait = 0ms;
    EXPECT_FALSE(runProcess({"/bin/true"}, detached).exitStatus);
}

TEST_F(Process, FindsOnlyExecutableFilesInAbsoluteFoldersOfPath) {
    const fs::perms exec = fs::perms::owner_all;
    const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write;
    file("first", "tool", plain);                        // not executable
    fs::create_directories(root() / "second" / "tool");  // a folder
    const fs::path found = file("third", "tool", exec);
    file("fourth", "tool", exec);  // later in PATH
    file("here", "local", exec);

    const std::string path = (root() / "first").string() + ":" + (root() / "second").string() +
                             "::" + (root() / "third").string() + ":" +
                             (root() / "fourth").string();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(findProgram("tool"), found);
    EXPECT_EQ(findProgram("no-such-program-kestrium"), std::nullopt);
    EXPECT_EQ(findProgram("third/tool"), std::nullopt);
    EXPECT_EQ(findProgram(""), std::nullopt);

    // A relative or empty entry stands for the current folder, whatever it is: passed over.
    const fs::path old = fs::current_path();
    fs::current_path(root());
    ::setenv("PATH", "here::.", 1);
    const auto relative = findProgram("local");
    fs::current_path(root() / "here");
    const auto current = findProgram("local");
    fs::current_path(old);
    EXPECT_EQ(relative, std::nullopt);
    EXPECT_EQ(current, std::nullopt);

    // Without PATH, the usual system folders.
    ::unsetenv("PATH");
    EXPECT_TRUE(findProgram("sh"));
}

bool seesName(const std::string& name) {
    const std::vector<std::string> names = userProcessNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(Process, ScansTheRunningProcessesOfThisUserButNotEndedOnes) {
    // Programs with a name of their own: one running, one ended but not reaped.
    const fs::path sleeper = root() / "kestrium-sleep";
    const fs::path quitter = root() / "kestrium-quit";
    fs::copy_file("/bin/sleep", sleeper);
    fs::copy_file("/bin/true", quitter);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::execl(sleeper.c_str(), "kestrium-sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) {
        ::execl(quitter.c_str(), "kestrium-quit", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = seesName("kestrium-sleep");
        if (!seen) std::this_thread::sleep_for(20ms);
    }
    const bool zombieSeen = seesName("kestrium-quit");
    ::kill(running, SIGKILL);
    int status = 0;
    ::waitpid(running, &status, 0);
    ::waitpid(zombie, &status, 0);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(zombieSeen);
}

}  // namespace
}  // namespace kestrium::platform
