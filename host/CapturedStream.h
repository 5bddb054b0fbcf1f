#pragma once
// Redirects one standard stream into a string for the life of the object. A plug-in loaded into the
// test process shares its C++ runtime, so its std::cout, std::cerr and std::clog are these very
// objects: a host without a log extension gets the plug-in's complaints here, one line each.
#include <ostream>
#include <sstream>
#include <string>

namespace murmex::host {

class CapturedStream {
public:
    explicit CapturedStream(std::ostream& stream) : stream_(stream), previous_(stream.rdbuf(buffer_.rdbuf())) {}
    ~CapturedStream() { stream_.rdbuf(previous_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

} // namespace murmex::host
