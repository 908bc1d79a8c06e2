// The command line's end-to-end fixture: kestrium-count run as a process on files the test writes
// into a folder of its own, with its output, its messages and its exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class KestriumCount : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("kestrium-cli-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    CliRun run(const std::string& args) { return runAfter("", args); }

    // Runs the binary as the end of `shell` (a producer and a pipe, for example), with a
    // temporary folder of the test's own.
    CliRun runAfter(const std::string& shell, const std::string& args) {
        const std::string errFile = (m_dir / "stderr.txt").string();
        fs::create_directories(tmp());
        const std::string command = shell + " TMPDIR=" + quote(tmp().string()) + " " +
                                    quote(KESTRIUM_BIN_DIR "/kestrium-count") + " " + args + " 2>" +
                                    quote(errFile);
        CliRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        std::stringstream ss;
        ss << err.rdbuf();
        result.err = ss.str();
        return result;
    }

    fs::path tmp() const { return m_dir / "tmp"; }

    // Whatever the program left in its temporary folder.
    std::vector<std::string> leftInTmp() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp())) left.push_back(e.path().string());
        return left;
    }

    fs::path m_dir;
};
