/*
 * Backs CLAP state streams with byte vectors. The static callbacks find their object through the
 * stream's ctx, count the call, then let mode choose between an error, a zero answer and a copy of
 * limited size.
 */
#include "host/Streams.h"

#include <algorithm>
#include <cstring>

namespace murmex::host {

MemoryOutputStream::MemoryOutputStream()
{
    stream_.ctx = this;
    stream_.write = write;
}

int64_t CLAP_ABI MemoryOutputStream::write(const clap_ostream* stream, const void* buffer, uint64_t size)
{
    auto& self = *static_cast<MemoryOutputStream*>(stream->ctx);
    ++self.calls;
    // calls already includes this one: with failAfterCalls 2, calls 1 and 2 go through and the
    // third returns -1.
    if (self.mode == StreamMode::Failing || (self.mode == StreamMode::FailAfter && self.calls > self.failAfterCalls))
        return -1;
    if (self.mode == StreamMode::ZeroForever)
        return 0;
    // Offered 10 bytes with a limit of 4, it takes 4; the caller must offer the rest again.
    const uint64_t taken = std::min(size, self.maxBytesPerCall);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), bytes, bytes + taken);
    return static_cast<int64_t>(taken);
}

MemoryInputStream::MemoryInputStream(std::vector<uint8_t> initial) : data(std::move(initial))
{
    stream_.ctx = this;
    stream_.read = read;
}

int64_t CLAP_ABI MemoryInputStream::read(const clap_istream* stream, void* buffer, uint64_t size)
{
    auto& self = *static_cast<MemoryInputStream*>(stream->ctx);
    ++self.calls;
    self.requestedSizes.push_back(size);
    if (self.mode == StreamMode::Failing || (self.mode == StreamMode::FailAfter && self.calls > self.failAfterCalls))
        return -1;
    if (self.mode == StreamMode::ZeroForever)
        return 0;
    // Relies on position not exceeding data.size(), as the subtraction is unsigned. At the end
    // left is 0, so read returns 0.
    const uint64_t left = self.data.size() - self.position;
    const uint64_t taken = std::min({size, self.maxBytesPerCall, left});
    if (taken > 0)
        std::memcpy(buffer, self.data.data() + self.position, taken);
    self.position += taken;
    return static_cast<int64_t>(taken);
}

} // namespace murmex::host
