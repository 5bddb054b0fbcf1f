#pragma once
// In-memory CLAP state streams with configurable misbehaviour: a byte limit per call, failure,
// a stream that accepts or yields nothing for ever, or data delivered piece by piece.
#include "clap_ext_missing.h"

#include <cstdint>
#include <vector>

namespace murmex::host {

enum class StreamMode {
    Normal,      // moves up to maxBytesPerCall bytes per call
    Failing,     // every call returns -1
    ZeroForever, // every call returns 0 (a writer that never accepts; a reader at its end)
    FailAfter,   // Normal for failAfterCalls calls, then -1
};

class MemoryOutputStream {
public:
    MemoryOutputStream();
    const clap_ostream* stream() const noexcept { return &stream_; }

    StreamMode mode = StreamMode::Normal;
    uint64_t maxBytesPerCall = UINT64_MAX;
    int failAfterCalls = 0;

    std::vector<uint8_t> bytes;
    int calls = 0;

private:
    static int64_t CLAP_ABI write(const clap_ostream* stream, const void* buffer, uint64_t size);
    clap_ostream stream_{};
};

class MemoryInputStream {
public:
    explicit MemoryInputStream(std::vector<uint8_t> data = {});
    const clap_istream* stream() const noexcept { return &stream_; }

    StreamMode mode = StreamMode::Normal;
    uint64_t maxBytesPerCall = UINT64_MAX;
    int failAfterCalls = 0;

    std::vector<uint8_t> data;
    uint64_t position = 0;
    int calls = 0;
    std::vector<uint64_t> requestedSizes;

private:
    static int64_t CLAP_ABI read(const clap_istream* stream, void* buffer, uint64_t size);
    clap_istream stream_{};
};

} // namespace murmex::host
