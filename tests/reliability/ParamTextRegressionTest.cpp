// Faults the parameter-text fuzz target found, kept as tests through the C ABI.
#include "host/PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace murmex::reliability {
namespace {

// A lead byte whose payload bits are all zero, followed by a byte that does not continue it, decodes
// to character 0. The framework sized its copy of a host text by the decoded characters (so the
// copy ended there) but copied the raw bytes up to the real terminator: a heap overrun as long as
// the text. Each text must now be answered like any other: none of them is a number, so each is
// refused and the value left alone; a long text that is one number still converts.
TEST(ParamTextRegression, MalformedUtf8TextsConvertWithoutOverrunningTheCopy)
{
    host::PluginLibrary library;
    ASSERT_TRUE(library.load(MURMEX_CLAP_PATH)) << library.error();
    host::TestHost testHost;
    host::PluginInstance instance(library, testHost);
    ASSERT_TRUE(instance.init());
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    const std::string tail(4000, '7');
    const std::string texts[] = {
        "\xf0." + tail,        // four-byte lead, no payload, then ASCII
        "\xe0\x41" + tail,     // three-byte lead
        "\xc0" + tail,         // two-byte lead (an overlong encoding's start)
        "0.5\xf8\x20" + tail,  // a lead byte no UTF-8 allows, after a number
        "\xf0\x80\x80\x80" + tail, // an overlong NUL
    };
    for (uint32_t index = 0; index < params->count(instance.plugin()); ++index) {
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(instance.plugin(), index, &info));
        for (const auto& text : texts) {
            double value = -1.0;
            EXPECT_FALSE(params->text_to_value(instance.plugin(), info.id, text.c_str(), &value)) << info.name;
            EXPECT_EQ(value, -1.0) << info.name;
        }
        double value = -1.0;
        ASSERT_TRUE(params->text_to_value(instance.plugin(), info.id, ("0.5" + std::string(4000, ' ')).c_str(), &value)) << info.name;
        EXPECT_TRUE(std::isfinite(value) && value >= 0.0 && value <= 1.0) << info.name << " gave " << value;
    }
}

} // namespace
} // namespace murmex::reliability
