// Processes: one posix_spawn wrapper, one PATH search and one scan of /proc, shared by every
// part of the program that starts or looks for another program.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a program that may have ended is looked at while nothing else wakes the wait.
constexpr std::chrono::milliseconds kPollStep{20};

// This process's environment with `changes` set over it, as posix_spawn takes it.
class Environment {
public:
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
        if (changes.empty()) return;
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& c) {
                return entry.size() > c.first.size() && entry.starts_with(c.first) &&
                       entry[c.first.size()] == '=';
            });
            if (!changed) m_entries.emplace_back(entry);
        }
        for (const auto& [name, value] : changes) m_entries.push_back(name + "=" + value);
        for (std::string& entry : m_entries) m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.empty() ? environ : m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void redirect(posix_spawn_file_actions_t& actions, int fd, Output output, int pipeEnd) {
    if (output == Output::Null) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    } else if (output == Output::Capture) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnd, fd);
    }
}

// Reads what the program wrote, waiting up to `waitMs` for it; false once the pipe is closed.
bool drain(int fd, int waitMs, std::string& output, std::size_t limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return true;
    std::array<char, 4096> buf{};
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
        const std::size_t room = limit - std::min(limit, output.size());
        output.append(buf.data(), std::min(room, static_cast<std::size_t>(n)));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.startError = EINVAL;
        return result;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    Environment environment(options.environment);

    const bool capture =
        options.standardOutput == Output::Capture || options.standardError == Output::Capture;
    std::array<int, 2> out{-1, -1};
    if (capture && ::pipe2(out.data(), O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput == Input::Null) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    redirect(actions, STDOUT_FILENO, options.standardOutput, out[1]);
    redirect(actions, STDERR_FILENO, options.standardError, out[1]);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session is a new process group as well; a session leader cannot change its group.
    if (options.ownSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    result.startError =
        ::posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (capture) ::close(out[1]);
    if (result.startError != 0) {
        if (capture) ::close(out[0]);
        return result;
    }

    const auto deadline = Clock::now() + options.wait;
    bool pipeOpen = capture;
    bool ended = false;
    while (options.wait.count() > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exitStatus = decodeStatus(status);
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) {  // reaped elsewhere: its status is gone
            ended = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        const auto step = std::min(left, kPollStep);
        if (pipeOpen) {
            pipeOpen =
                drain(out[0], static_cast<int>(step.count()), result.output, options.outputLimit);
        } else {
            std::this_thread::sleep_for(step);
        }
    }

    if (ended) {
        // What is still in the pipe; a child left behind holding it open is not waited for.
        while (pipeOpen) {
            const std::size_t before = result.output.size();
            pipeOpen = drain(out[0], 0, result.output, options.outputLimit);
            if (result.output.size() == before) break;
        }
    } else if (options.atWaitEnd == AtWaitEnd::Kill) {
        const bool group = options.ownSession || options.ownProcessGroup;
        ::kill(group ? -pid : pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.killed = true;
    } else {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (capture) ::close(out[0]);
    return result;
}

std::optional<fs::path> findProgram(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* env = std::getenv("PATH");
    const std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view folder = path.substr(start, end - start);
        start = end + 1;
        // An empty entry would mean the current folder: never run a program from there.
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> userProcessNames() {
    std::vector<std::string> names;
    const uid_t me = ::getuid();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
        // "PID (NAME) STATE ...": the name may hold spaces and parentheses, so it ends at the
        // last ')'. A process that has ended but not been reaped by its parent (state Z, or X
        // while it goes) holds nothing open and is not running.
        std::ifstream statFile(entry.path() / "stat");
        std::string line;
        std::getline(statFile, line);
        const std::size_t nameStart = line.find('(');
        const std::size_t nameEnd = line.rfind(')');
        if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart ||
            nameEnd + 2 >= line.size())
            continue;
        const char state = line[nameEnd + 2];
        if (state == 'Z' || state == 'X') continue;
        names.push_back(line.substr(nameStart + 1, nameEnd - nameStart - 1));
    }
    return names;
}

}  // namespace kestrium::platform
