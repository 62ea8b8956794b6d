#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Text a page posted to a script message handler, converted only as far as it is read. Any frame
// can post, so a message must be refusable by its length and by a few of its characters without
// the cost of converting (or holding a copy of) the whole text. Positions and lengths count UTF-16
// code units, as the page's own strings do; each becomes at least one byte of UTF-8.
class PostedText {
public:
    virtual ~PostedText() = default;

    virtual std::size_t length() const = 0;
    // Where `needle` (ASCII) first occurs, if it does.
    virtual std::optional<std::size_t> find(std::string_view needle) const = 0;
    // Up to `count` code units from `start`, as UTF-8 (a lone surrogate becomes U+FFFD).
    virtual std::string slice(std::size_t start, std::size_t count) const = 0;
    // The whole text as UTF-8.
    virtual std::string whole() const = 0;
};

// Posted text that is already UTF-8 in memory: tests, benchmarks and fuzz targets. Its positions
// count bytes, which the callers' bounds treat the same way.
class Utf8PostedText final : public PostedText {
public:
    explicit Utf8PostedText(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t length() const override { return m_text.size(); }
    std::optional<std::size_t> find(std::string_view needle) const override;
    std::string slice(std::size_t start, std::size_t count) const override;
    std::string whole() const override { return std::string(m_text); }

private:
    std::string_view m_text;
};

}
