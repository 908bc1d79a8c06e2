// A fresh folder under /tmp for one test, removed with everything in it afterwards; and a guard
// that drops root's rights for a moment, so that permission failures happen for root too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrium::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = "/tmp/kestrium-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        // Others may pass through (the rights-dropping guard below needs that).
        std::filesystem::permissions(m_path, std::filesystem::perms(0755));
    }
    ~ScratchFolder() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec)) {
            if (entry.is_directory(ec)) {
                std::filesystem::permissions(entry.path(), std::filesystem::perms(0755), ec);
            }
        }
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Names in the folder, sorted: shows a temporary file left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::filesystem::path m_path;
};

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Root ignores file permissions; while this lives, a root process acts as "nobody".
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser() : m_wasRoot(::geteuid() == 0) {
        if (m_wasRoot && ::seteuid(65534) != 0) throw std::runtime_error("seteuid failed");
    }
    ~AsUnprivilegedUser() {
        if (m_wasRoot && ::seteuid(0) != 0) std::terminate();
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

private:
    bool m_wasRoot;
};

}  // namespace kestrium::testing
