/*
 * Unpacks a complete in-memory Brotli stream. A known size gets a single one-shot attempt into an
 * exact buffer; if that fails, or the size is unknown, the streaming decoder starts again from the
 * first byte and either finishes or names the error.
 */
#include "core/brotli_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

constexpr std::size_t kInitialOutput = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes into `output`, doubling it whenever the decoder needs more room; the output of a
// stream is bounded only by the stream, so this is for the built-in files alone.
Result<std::vector<std::uint8_t>> decompressGrowing(std::span<std::uint8_t const> compressed, std::vector<std::uint8_t> output)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail("out of memory for the Brotli decoder");

    // Never empty, or doubling would stay at 0. An expected size of 10000 is kept and grows to
    // 20000; one of 100 starts at 4096.
    output.resize(std::max(output.size(), kInitialOutput));
    std::size_t produced = 0;
    std::size_t availableIn = compressed.size();
    std::uint8_t const* nextIn = compressed.data();
    while (true) {
        if (produced == output.size())
            output.resize(output.size() * 2);
        // Recomputed on each round, because resize may have moved the buffer.
        std::uint8_t* nextOut = output.data() + produced;
        std::size_t availableOut = output.size() - produced;
        auto const result = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        produced = static_cast<std::size_t>(nextOut - output.data());
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            output.resize(produced);
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // All input was handed over at the start, so a decoder wanting more has met a cut-off
            // stream.
            return fail("the Brotli stream is truncated");
        case BROTLI_DECODER_RESULT_ERROR:
            return fail(std::string("the Brotli stream is corrupt: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
        return fail("the Brotli decoder returned an unknown result");
    }
}

}

Result<std::vector<std::uint8_t>> brotliDecompress(std::span<std::uint8_t const> compressed, std::size_t expectedSize)
{
    if (expectedSize > 0) {
        std::vector<std::uint8_t> output(expectedSize);
        std::size_t size = output.size();
        // `size` goes in as the buffer's capacity and comes out as the bytes written, so a stream
        // shorter than expected is trimmed below.
        if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &size, output.data()) == BROTLI_DECODER_RESULT_SUCCESS) {
            output.resize(size);
            return output;
        }
        // Corrupt, or longer than said: the streaming decoder tells which.
        return decompressGrowing(compressed, std::move(output));
    }
    return decompressGrowing(compressed, {});
}

}
