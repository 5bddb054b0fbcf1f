// The exported entry, the factory and the descriptor.
#include "AbiFixture.h"

#include <cstring>

namespace murmex::abi {
namespace {

// Walks the CLAP start-up path as a host does: entry, factory, descriptor, then instances made
// from the factory. The tests share one loaded module per process, so a test must leave it usable
// for the next. Instances are made either straight from the factory, to see the raw record and its
// refusals, or through PluginInstance. TestHost collects what the plug-in logs, which is a
// separate channel from standard output.
TEST(Entry, VersionAndInitAcceptAnyPath)
{
    const auto* entry = murmex().entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 1u);
    EXPECT_EQ(entry->clap_version.revision, 1u);
    EXPECT_TRUE(entry->init(""));
    EXPECT_TRUE(entry->init("/no/such/place.clap"));
    // One deinit follows two successful inits, and the factory must still be available afterwards.
    entry->deinit();
    EXPECT_NE(murmex().factory(), nullptr);
}

TEST(Entry, FactoryOnlyForTheExactId)
{
    const auto* entry = murmex().entry();
    EXPECT_NE(entry->get_factory("clap.plugin-factory"), nullptr);
    // Near misses of the real id: one character short, a trailing space, other case. A prefix or
    // case-blind comparison would let some of them through.
    for (const char* id : {"clap.plugin-factor", "clap.plugin-factory ", "CLAP.PLUGIN-FACTORY", "", "clap.preset-discovery-factory/draft-1"})
        EXPECT_EQ(entry->get_factory(id), nullptr) << id;
}

TEST(Entry, OnePluginWithTheStaticDescriptor)
{
    const auto* factory = murmex().factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    const auto* desc = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(desc, nullptr);
    // The index is not used to refuse: 7 is far past the single plug-in, yet it gives the same
    // pointer as 0.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 7), desc);
    EXPECT_EQ(desc->clap_version.major, 1u);
    EXPECT_EQ(desc->clap_version.minor, 1u);
    EXPECT_EQ(desc->clap_version.revision, 1u);
    EXPECT_STREQ(desc->id, MURMEX_PLUGIN_ID);
    EXPECT_STREQ(desc->name, MURMEX_PRODUCT_NAME);
    EXPECT_STREQ(desc->vendor, MURMEX_VENDOR);
    ASSERT_NE(desc->url, nullptr);
    ASSERT_NE(desc->manual_url, nullptr);
    ASSERT_NE(desc->support_url, nullptr);
    EXPECT_STREQ(desc->url, "");
    EXPECT_STREQ(desc->manual_url, "");
    EXPECT_STREQ(desc->support_url, "");
    EXPECT_STREQ(desc->version, MURMEX_VERSION);
    EXPECT_STREQ(desc->description, MURMEX_PRODUCT_NAME);
    ASSERT_NE(desc->features, nullptr);
    EXPECT_STREQ(desc->features[0], "audio-effect");
    EXPECT_STREQ(desc->features[1], "vocoder");
    // The feature list has no count, so the null after the second entry is what stops a host
    // reading on.
    EXPECT_EQ(desc->features[2], nullptr);
}

TEST(Entry, CreateWithOwnIdGivesARecordPointingAtTheDescriptor)
{
    TestHost host;
    const auto* factory = murmex().factory();
    const auto* plugin = factory->create_plugin(factory, host.clapHost(), MURMEX_PLUGIN_ID);
    ASSERT_NE(plugin, nullptr);
    // Compares addresses, not contents: the instance must point at the factory's own descriptor,
    // not at a copy.
    EXPECT_EQ(plugin->desc, factory->get_plugin_descriptor(factory, 0));
    EXPECT_NE(plugin->plugin_data, nullptr);
    // Until init only init and destroy are callable.
    EXPECT_NE(plugin->init, nullptr);
    EXPECT_NE(plugin->destroy, nullptr);
    EXPECT_EQ(plugin->activate, nullptr);
    EXPECT_EQ(plugin->process, nullptr);
    EXPECT_EQ(plugin->get_extension, nullptr);
    EXPECT_EQ(plugin->on_main_thread, nullptr);
    EXPECT_TRUE(plugin->init(plugin));
    EXPECT_NE(plugin->activate, nullptr);
    EXPECT_NE(plugin->deactivate, nullptr);
    EXPECT_NE(plugin->start_processing, nullptr);
    EXPECT_NE(plugin->stop_processing, nullptr);
    EXPECT_NE(plugin->reset, nullptr);
    EXPECT_NE(plugin->process, nullptr);
    EXPECT_NE(plugin->get_extension, nullptr);
    EXPECT_NE(plugin->on_main_thread, nullptr);
    // No wrapper owns this raw record, so it is destroyed by hand, and before the log check so
    // that messages from teardown count too.
    plugin->destroy(plugin);
    EXPECT_TRUE(host.logs().empty());
}

TEST(Entry, ForeignOrNullIdGivesNullAndOneWarningLine)
{
    TestHost host;
    const auto* factory = murmex().factory();
    struct Case {
        const char* id;
        std::string shown;
    };
    // The third id is the real one with an x appended, which a prefix match would accept. The null
    // id must be printed as "(null)" and not be dereferenced.
    for (const Case& c : {Case{"com.other.plugin", "com.other.plugin"}, Case{"", ""},
                          Case{MURMEX_PLUGIN_ID "x", MURMEX_PLUGIN_ID "x"}, Case{nullptr, "(null)"}}) {
        // A new capture for each case, opened before the call, so the text compared below holds
        // this case's output alone. Exact equality also rules out a second line.
        CapturedStream out(std::cout);
        EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), c.id), nullptr);
        EXPECT_EQ(out.text(), "Warning: CLAP asked for plugin_id '" + c.shown + "' and JuceCLAPWrapper ID is '"
                                  MURMEX_PLUGIN_ID "'\n");
    }
    // The refusal is written to standard output; nothing goes to the host's log.
    EXPECT_TRUE(host.logs().empty());
}

TEST(Entry, SeveralInstancesLiveSideBySide)
{
    TestHost host;
    PluginInstance a(murmex(), host), b(murmex(), host);
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_NE(a.plugin(), b.plugin());
    EXPECT_TRUE(a.init());
    EXPECT_TRUE(b.init());
    // The first instance goes while the second is still in use; activating b then shows that a's
    // teardown took nothing b needs.
    a.destroy();
    EXPECT_TRUE(b.activate(48000, 32, 512));
}

} // namespace
} // namespace murmex::abi
