// Packs the starter page's web files and the default window icon into a C++ source file:
//
//   quorvel-asset-packer <web asset dir> <32x32 icon png> <output .cpp>
//
// Every file under the web asset directory becomes one table entry, keyed by its path with a
// leading "/" and stored Brotli-compressed; every script gets a SHA-256 source expression in the
// global script hash list; what a request would otherwise look up in the bytes each time (whether
// they are valid UTF-8, the media type their signature names) is recorded with them; the icon is
// decoded to RGBA. The output is rewritten only when its content changes, so an unchanged table
// does not rebuild what depends on it.
#include "core/media_type.h"
#include "core/text_encoding.h"

#include <brotli/encode.h>
#include <glib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kIconSize = 32;

struct PackedFile {
    std::string key;
    Bytes compressed;
    std::size_t size = 0;
    std::optional<std::string> scriptHash;
    bool validUtf8 = false;
    std::string sniffedMediaType;
};

[[noreturn]] void die(std::string const& message)
{
    std::fprintf(stderr, "quorvel-asset-packer: %s\n", message.c_str());
    std::exit(1);
}

Bytes readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes compress(Bytes const& input, fs::path const& path)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    Bytes output(size ? size : 16);
    size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(), &size, output.data()))
        die("cannot compress " + path.string());
    output.resize(size);
    return output;
}

std::string sha256SourceExpression(Bytes const& input)
{
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, input.data(), static_cast<gssize>(input.size()));
    std::uint8_t digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string expression = std::string("'sha256-") + base64 + "'";
    g_free(base64);
    return expression;
}

bool isScript(fs::path const& path)
{
    return path.extension() == ".js" || path.extension() == ".mjs";
}

std::vector<PackedFile> packDirectory(fs::path const& root)
{
    if (!fs::is_directory(root))
        die(root.string() + " is not a directory");
    std::vector<PackedFile> files;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        Bytes content = readFile(entry.path());
        PackedFile file;
        file.key = "/" + entry.path().lexically_relative(root).generic_string();
        file.compressed = compress(content, entry.path());
        file.size = content.size();
        file.validUtf8 = quorvel::isValidUtf8(content);
        file.sniffedMediaType = quorvel::sniffMediaType(content).value_or("");
        if (isScript(entry.path()))
            file.scriptHash = sha256SourceExpression(content);
        files.push_back(std::move(file));
    }
    std::ranges::sort(files, {}, &PackedFile::key);
    return files;
}

Bytes decodeIcon(fs::path const& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        die("cannot read " + path.string() + ": " + image.message);
    if (image.width != kIconSize || image.height != kIconSize) {
        png_image_free(&image);
        die(path.string() + " is not 32 by 32 pixels");
    }
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        die("cannot decode " + path.string() + ": " + image.message);
    return rgba;
}

std::string byteArray(Bytes const& bytes)
{
    std::string text;
    char cell[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%u,", static_cast<unsigned>(bytes[i]));
        text += cell;
        if (i % 24 == 23)
            text += "\n    ";
    }
    return text;
}

std::string cppString(std::string const& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string render(std::vector<PackedFile> const& files, Bytes const& icon)
{
    std::ostringstream out;
    out << "// Generated by quorvel-asset-packer from the starter page's files and icons/32x32.png.\n"
           "// Do not edit.\n"
           "#include \"core/asset_table.h\"\n\n"
           "namespace quorvel {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "// " << files[i].key << "\nconstexpr std::uint8_t kAsset" << i << "[] = {\n    " << byteArray(files[i].compressed) << "\n};\n\n";
    out << "constexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    { " << cppString(files[i].key) << ", kAsset" << i << ", " << files[i].size << ", AssetFacts { "
            << (files[i].validUtf8 ? "true" : "false") << ", " << cppString(files[i].sniffedMediaType) << " } },\n";
    out << "};\n\n";
    // C++ has no empty arrays: without scripts the list is an empty span.
    std::string hashes;
    for (auto const& file : files) {
        if (file.scriptHash)
            hashes += "    { CspHashKind::Script, " + cppString(*file.scriptHash) + " },\n";
    }
    if (!hashes.empty())
        out << "constexpr CspHash kGlobalHashes[] = {\n" << hashes << "};\n\n";
    out << "constexpr std::uint8_t kDefaultWindowIcon[] = {\n    " << byteArray(icon) << "\n};\n\n}\n\n"
        << "AssetTable builtInAssetTable()\n{\n    return AssetTable {\n"
           "        .entries = kEntries,\n"
        << "        .globalHashes = " << (hashes.empty() ? "{}" : "kGlobalHashes") << ",\n"
           "        .pageHashes = {},\n"
        << "        .defaultWindowIcon = { " << kIconSize << ", " << kIconSize << ", kDefaultWindowIcon },\n"
        << "    };\n}\n\n}\n";
    return out.str();
}

void writeIfChanged(fs::path const& path, std::string const& content)
{
    std::ifstream existing(path, std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == content)
        return;
    existing.close();
    fs::create_directories(path.parent_path());
    fs::path const temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            die("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

}

int main(int argc, char** argv)
{
    if (argc != 4)
        die("usage: quorvel-asset-packer <web asset dir> <32x32 icon png> <output .cpp>");
    auto const files = packDirectory(argv[1]);
    if (std::ranges::none_of(files, [](auto const& file) { return file.key == "/index.html"; }))
        die(std::string(argv[1]) + " has no index.html");
    writeIfChanged(argv[3], render(files, decodeIcon(argv[2])));
    return 0;
}
