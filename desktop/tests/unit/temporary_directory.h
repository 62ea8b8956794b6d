#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::test {

// A fresh directory under the system's temporary directory, canonical, removed with its contents
// when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        m_path = std::filesystem::canonical(::mkdtemp(pattern.data()));
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }
    TemporaryDirectory(TemporaryDirectory const&) = delete;
    TemporaryDirectory& operator=(TemporaryDirectory const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}
