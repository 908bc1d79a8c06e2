// For tests that read the shared sample files: where they are, and a skip where they are not.
// They live outside the repository, in ../shared/corpus beside the source folder (KESTRIUM_CORPUS,
// compiled in), or in a folder named by the environment variable KESTRIUM_CORPUS. A clone on its
// own has neither; its tests that need them skip, saying where they looked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrium::test {

// The folder of shared sample files, whether or not it exists.
inline std::filesystem::path corpusDir() {
    if (const char* named = std::getenv("KESTRIUM_CORPUS"); named && *named) return named;
    return std::filesystem::path(KESTRIUM_CORPUS).lexically_normal();
}

inline bool corpusPresent() {
    std::error_code error;
    return std::filesystem::is_directory(corpusDir(), error);
}

// A shared sample file, by its path inside the corpus ("calamine/any_sheets.xlsx").
inline std::filesystem::path corpusFile(const std::string& name) {
    return corpusDir() / name;
}

inline std::string corpusAbsentMessage() {
    const char* named = std::getenv("KESTRIUM_CORPUS");
    return "no shared sample files at " + corpusDir().string() +
           (named && *named ? " (named by KESTRIUM_CORPUS)"
                            : " (../shared/corpus beside the source folder; or set KESTRIUM_CORPUS "
                              "to a folder holding them)");
}

}  // namespace kestrium::test

// Skips the current test, with one line saying where the corpus was looked for, when it is absent.
#define KESTRIUM_SKIP_WITHOUT_CORPUS()                               \
    do {                                                             \
        if (!::kestrium::test::corpusPresent())                      \
            GTEST_SKIP() << ::kestrium::test::corpusAbsentMessage(); \
    } while (0)
