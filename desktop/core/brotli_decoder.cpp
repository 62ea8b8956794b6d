#include "core/brotli_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}

Result<std::vector<std::uint8_t>> brotliDecompress(std::span<std::uint8_t const> compressed)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail("out of memory for the Brotli decoder");

    std::vector<std::uint8_t> output;
    std::uint8_t outputBuffer[kBufferSize];
    std::size_t consumed = 0;
    std::size_t availableIn = 0;
    std::uint8_t const* nextIn = nullptr;
    while (true) {
        if (availableIn == 0 && consumed < compressed.size()) {
            std::size_t const chunk = std::min(kBufferSize, compressed.size() - consumed);
            nextIn = compressed.data() + consumed;
            availableIn = chunk;
            consumed += chunk;
        }
        std::uint8_t* nextOut = outputBuffer;
        std::size_t availableOut = kBufferSize;
        auto const result = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        output.insert(output.end(), outputBuffer, nextOut);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (consumed == compressed.size())
                return fail("the Brotli stream is truncated");
            continue;
        case BROTLI_DECODER_RESULT_ERROR:
            return fail(std::string("the Brotli stream is corrupt: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
        return fail("the Brotli decoder returned an unknown result");
    }
}

}
