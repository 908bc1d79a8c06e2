// Every file of the shared corpus, read through the command line in a child process under a time
// and memory bound: each gives its text, or one clear message naming the file and the cause.
// Never a crash, a hang or runaway memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"

namespace {

namespace fs = std::filesystem;

// Past 20 s the child is killed and the case fails as a hang; the assertion message in the test
// repeats this bound as "20 s", so the two change together.
constexpr auto kTimeBound = std::chrono::seconds(20);
// 4 << 30 bytes, a 4 GiB cap on the child's address space, applied through RLIMIT_AS.
constexpr rlim_t kMemoryBound = rlim_t{4} << 30;

// Without the corpus, one case that skips saying where it was looked for (a suite without cases
// would fail as never instantiated).
constexpr const char* kNoCorpus = "no corpus";

// The first tab-separated column of each manifest line after the header row, with blank names
// dropped; with no corpus, only the placeholder name, whose case then skips.
std::vector<std::string> corpusFiles() {
    if (!kestrium::test::corpusPresent()) return {kNoCorpus};
    std::vector<std::string> files;
    std::ifstream manifest(kestrium::test::corpusFile("MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);  // the header
    while (std::getline(manifest, line)) {
        const std::string file = line.substr(0, line.find('\t'));
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

// RLIMIT_AS is left unset under AddressSanitizer, whose shadow memory reserves far more address
// space than the bound; both the GCC macro and the Clang feature test are checked.
bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

struct Outcome {
    bool timedOut = false;
    int signal = 0;
    int status = -1;
    std::string err;
};

// Runs the command-line reader on `path` in a forked child and polls every 10 ms until it ends or
// the time bound passes, then collects how it ended and all it wrote to stderr. The stderr file is
// named after the parent's pid, so concurrent test processes each use their own.
Outcome readInChild(const std::string& path) {
    const fs::path errFile = fs::temp_directory_path() / ("kestrium-sweep-" + std::to_string(::getpid()) + ".err");
    const pid_t pid = ::fork();
    // In the child, exit codes 120 (a redirect failed) and 121 (exec failed) lie outside 0 and 1,
    // so either one fails the status check.
    if (pid == 0) {
        if (!underAddressSanitizer()) {
            const rlimit limit{kMemoryBound, kMemoryBound};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errFile.c_str(), "w", stderr)) ::_exit(120);
        ::execl(KESTRIUM_BIN_DIR "/kestrium-count", "kestrium-count", "--dump-text", path.c_str(), nullptr);
        ::_exit(121);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        // Past the deadline the child is killed and then reaped, so no zombie is left, and its
        // signal is still recorded below.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    // status stays at -1 when the child died by a signal, so the signal assertion reports it
    // first.
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    outcome.err = ss.str();
    fs::remove(errFile);
    return outcome;
}

class CorpusSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusSweep, GivesTextOrAClearMessage) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    const std::string path = kestrium::test::corpusFile(GetParam()).string();
    const Outcome outcome = readInChild(path);
    ASSERT_FALSE(outcome.timedOut) << GetParam() << " took longer than 20 s";
    ASSERT_EQ(outcome.signal, 0) << GetParam() << " ended the reader with signal " << outcome.signal << "\n" << outcome.err;
    // Exit 0 means the text was given and 1 a reported failure; any other code fails, including
    // 120 and 121 from the child's setup.
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << GetParam() << ": exit status " << outcome.status << "\n" << outcome.err;
    if (outcome.status == 1) {
        // One line per failure, each naming the file and saying why.
        std::istringstream lines(outcome.err);
        std::string line;
        while (std::getline(lines, line)) {
            // Messages take the form cannot open '<path>': <cause>, so both the path and the
            // quote-colon after it must appear.
            EXPECT_NE(line.find(path), std::string::npos) << "message does not name the file: " << line;
            EXPECT_NE(line.find("': "), std::string::npos) << "message gives no cause: " << line;
        }
        EXPECT_FALSE(outcome.err.empty()) << GetParam() << " failed without a message";
    } else {
        // A success writes nothing to stderr.
        EXPECT_EQ(outcome.err, "") << GetParam();
    }
}

// Every character that is not alphanumeric becomes '_', because test names allow only those:
// "calamine/pass_protected.xlsx" gives "calamine_pass_protected_xlsx".
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSweep, ::testing::ValuesIn(corpusFiles()), testName);

}  // namespace
