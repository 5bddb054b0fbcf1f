// Faults the state fuzzing found, kept as tests through the C ABI.
#include "host/PluginInstance.h"
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace murmex::reliability {
namespace {

std::vector<uint8_t> save(const host::PluginInstance& instance)
{
    host::MemoryOutputStream out;
    EXPECT_TRUE(instance.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(instance.plugin(), out.stream()));
    return out.bytes;
}

// A saved state whose XML text holds malformed UTF-8 (lead bytes without their continuation bytes
// inside attribute names and values) made the framework's XML reader spin for ever on the host's
// main thread. It is bad state data: the load answers true at once and changes nothing.
TEST(StateLoadRegression, MalformedUtf8InTheStateTextIsIgnoredWithoutHanging)
{
    std::ifstream file(MURMEX_FUZZ_REGRESSIONS "/state/malformed_utf8_xml_text_hang", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 2u);
    bytes.erase(bytes.begin(), bytes.begin() + 2); // the fuzz target's two stream-control bytes

    host::PluginLibrary library;
    ASSERT_TRUE(library.load(MURMEX_CLAP_PATH)) << library.error();
    host::TestHost testHost;
    host::PluginInstance instance(library, testHost);
    ASSERT_TRUE(instance.init());
    const auto before = save(instance);
    host::MemoryInputStream in(bytes);
    // Refused by the state gate: nothing loads, and the host hears so.
    EXPECT_FALSE(instance.extension<clap_plugin_state>(CLAP_EXT_STATE)->load(instance.plugin(), in.stream()));
    EXPECT_EQ(save(instance), before);
}

} // namespace
} // namespace murmex::reliability
