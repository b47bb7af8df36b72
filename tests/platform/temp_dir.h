/*
 * Gives each test its own directory under the system temporary path, named from two random_device
 * draws. Write and Read work on paths relative to it, and copying is disabled so that only one
 * object ever removes the tree.
 */
#pragma once
// A temporary directory for one test, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace platform_test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path =
            std::filesystem::temp_directory_path() / ("zq-platform-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

    // Writes <dir>/<relative>, creating the parents.
    void Write(const std::string& relative, const std::string& content) const {
        std::filesystem::path full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        // The file is truncated and written. An open or write failure is silent here and shows up
        // only when the test reads the file back.
        std::ofstream(full, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(m_path / relative, std::ios::binary);
        // A missing or unreadable file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};

}  // namespace platform_test
