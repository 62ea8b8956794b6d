#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::fuzz {

// Splits a fuzzer's input into fields at NUL bytes, so one input can carry a URI, headers and a
// body; missing fields are empty.
inline std::vector<std::string> fields(std::uint8_t const* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> out(count);
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) {
        auto const end = i + 1 == count ? std::string_view::npos : rest.find('\0');
        out[i] = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return out;
}

// The inverse of fields(): one input carrying `parts`.
inline std::string joinFields(std::vector<std::string> const& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '\0';
        out += parts[i];
    }
    return out;
}

// Each target defines the inputs its generated stream starts from: inputs it reads successfully
// (and a few near misses), so that mutations reach past the first checks. afl-fuzz starts from
// the same inputs, written out as files (writeSeeds).
std::vector<std::string> seeds();

// Writes the seeds into `directory` as files 000, 001, …, the corpus a fuzzing engine starts
// from. Returns a process exit status.
inline int writeSeeds(char const* directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    auto const all = seeds();
    for (std::size_t i = 0; i < all.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "%03zu", i);
        std::ofstream file(std::filesystem::path(directory) / name, std::ios::binary | std::ios::trunc);
        file.write(all[i].data(), static_cast<std::streamsize>(all[i].size()));
        if (!file) {
            std::fprintf(stderr, "cannot write the seeds into %s\n", directory);
            return 1;
        }
    }
    return 0;
}

// How far inputs get, counted per stage so that the standalone driver can say how many reached
// each one; kAccepted marks an input the target read successfully, kRefused one it turned away
// with its error. A stage is named by a string, compared by its text.
inline constexpr char kAccepted[] = "accepted";
inline constexpr char kRefused[] = "refused";

// The stages each target declares its inputs must reach (kAccepted among them): a run of the
// standalone driver that leaves one unreached fails, as the target then tests less than it says.
std::vector<char const*> stages();

inline std::vector<std::pair<std::string, long>>& stageCounts()
{
    static std::vector<std::pair<std::string, long>> counts;
    return counts;
}

inline void reached(std::string_view stage)
{
    for (auto& [name, count] : stageCounts()) {
        if (name == stage) {
            ++count;
            return;
        }
    }
    stageCounts().emplace_back(stage, 1);
}

inline long reachedCount(std::string_view stage)
{
    for (auto const& [name, count] : stageCounts()) {
        if (name == stage)
            return count;
    }
    return 0;
}

}
