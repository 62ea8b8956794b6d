#include "plugins/image/image_plugin.h"

#include "bridge/ipc/argument_reader.h"
#include "plugins/image/image_decoding.h"

#include <atomic>

namespace quorvel::plugins::image {

namespace {


// Image bytes sent as a JSON array of numbers 0..255. The length is checked before anything is
// allocated: no image the plugin accepts has more bytes than the largest RGBA image.
struct ImageData {
    bridge::Bytes bytes;
};

constexpr std::uint64_t kMaxImageDataBytes = kMaxPixels * 4;

constexpr char kImageKind[] = "an image";

// Decodes waiting for or running on a worker. Each holds its encoded bytes (up to the size of an
// invocation) until it runs, and a running one up to 64 MiB of pixels, so a page that asks faster
// than the workers decode is refused rather than allowed to queue without end.
constexpr std::size_t kMaxPendingDecodes = 8;

class DecodeSlots {
public:
    // A taken slot, given back when the task that holds it has run or been dropped.
    class Slot {
    public:
        explicit Slot(std::shared_ptr<DecodeSlots> slots)
            : m_slots(std::move(slots))
        {
        }
        Slot(Slot&&) = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot()
        {
            if (m_slots)
                m_slots->m_taken.fetch_sub(1);
        }

    private:
        std::shared_ptr<DecodeSlots> m_slots;
    };

    static Result<Slot> take(std::shared_ptr<DecodeSlots> const& slots)
    {
        if (slots->m_taken.fetch_add(1) >= kMaxPendingDecodes) {
            slots->m_taken.fetch_sub(1);
            return fail("too many images are being decoded (at most " + std::to_string(kMaxPendingDecodes)
                + "); wait for one to finish");
        }
        return Slot(slots);
    }

private:
    std::atomic<std::size_t> m_taken = 0;
};

}

}

namespace quorvel::bridge {

template<>
struct ArgumentType<plugins::image::ImageData> {
    static Result<plugins::image::ImageData> read(nlohmann::json const& value)
    {
        if (!value.is_array())
            return fail(invalidTypeMessage(value, "a sequence of bytes"));
        if (value.size() > plugins::image::kMaxImageDataBytes) {
            return fail("image data of " + std::to_string(value.size()) + " bytes is larger than the limit of "
                + std::to_string(plugins::image::kMaxImageDataBytes) + " bytes");
        }
        auto bytes = ArgumentType<Bytes>::read(value);
        if (!bytes)
            return std::unexpected(bytes.error());
        return plugins::image::ImageData { std::move(*bytes) };
    }
};

}

namespace quorvel::plugins::image {

namespace {

// Files the decoded image for the page that asked; the id, or why not.
Result<nlohmann::json> store(bridge::ResourceTable& table, bridge::PageToken const& page, Result<Pixels> pixels)
{
    if (!pixels)
        return std::unexpected(pixels.error());
    auto id = table.add(page, std::make_shared<Image const>(std::move(*pixels)));
    if (!id)
        return std::unexpected(id.error());
    return nlohmann::json(*id);
}

// The bytes of from_bytes: the whole body when the page sent raw bytes, else the `bytes` key.
Result<bridge::Bytes> encodedBytes(bridge::Invocation& call)
{
    if (auto* raw = std::get_if<bridge::Bytes>(&call.body))
        return std::move(*raw);
    auto data = bridge::ArgumentReader(call.command, call.body).read<ImageData>("bytes");
    if (!data)
        return std::unexpected(data.error());
    return std::move(data->bytes);
}

}

ImagePlugin::ImagePlugin(std::shared_ptr<bridge::ResourceTable> resources)
    : m_resources(std::move(resources))
{
}

std::string const& ImagePlugin::name() const
{
    static std::string const name = "image";
    return name;
}

void ImagePlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::CommandAnswer;
    using bridge::Invocation;
    using bridge::keys;
    using bridge::kNoArguments;
    auto& host = setup.host();
    auto const table = m_resources;
    auto const slots = std::make_shared<DecodeSlots>();
    setup.commands()
        .add("new", keys("rgba", "width", "height"), [table](Invocation& call, ImageData rgba, std::uint32_t width, std::uint32_t height) {
            call.resolver.settle(store(*table, table->currentPage(call.webView), pixelsFromRgba(std::move(rgba.bytes), width, height)));
        })
        .add("from_bytes", kNoArguments, [table, slots, &host](Invocation& call) {
            auto bytes = encodedBytes(call);
            if (!bytes)
                return call.resolver.reject(bytes.error().message);
            auto slot = DecodeSlots::take(slots);
            if (!slot)
                return call.resolver.reject(slot.error().message);
            host.runOnWorker([table, slot = std::move(*slot), page = table->currentPage(call.webView), bytes = std::move(*bytes),
                                 resolver = call.resolver]() mutable { resolver.settle(store(*table, page, decodeImage(bytes))); });
        })
        .add("from_path", keys("path"), [table, slots, &host](Invocation& call, std::string path) {
            auto slot = DecodeSlots::take(slots);
            if (!slot)
                return call.resolver.reject(slot.error().message);
            host.runOnWorker([table, slot = std::move(*slot), page = table->currentPage(call.webView), path = std::move(path),
                                 resolver = call.resolver]() mutable { resolver.settle(store(*table, page, readImageFile(path))); });
        })
        .add("rgba", keys("rid"), [table](Invocation& call, bridge::ResourceId rid) {
            auto image = table->get<Image>(rid, kImageKind);
            if (!image)
                return call.resolver.reject(image.error().message);
            call.resolver.resolveBytes((*image)->pixels().rgba);
        })
        .add("size", keys("rid"), [table](bridge::ResourceId rid) -> CommandAnswer {
            auto image = table->get<Image>(rid, kImageKind);
            if (!image)
                return std::unexpected(image.error());
            auto const& pixels = (*image)->pixels();
            return nlohmann::json { { "width", pixels.width }, { "height", pixels.height } };
        });
}

}
