// murmex-render --list-presets run as a program: the factory programs as a CLAP host's preset
// browser lists them, and a plug-in that offers none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Exit code and merged output of one run. An exitCode of -1 means that the pipe could not be
// opened or that the command did not exit normally.
struct Listing {
    int exitCode = -1;
    std::vector<std::string> lines;
};

Listing listPresets(const std::string& plugin)
{
    Listing listing;
    // The shell splits this command, so the single quotes keep paths with spaces whole. 2>&1 puts
    // error messages into the same lines that the refusal tests search.
    const std::string command = std::string("'") + MURMEX_RENDER_PATH + "' --list-presets --plugin '" + plugin + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return listing;
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0, so the pipe is drained before pclose waits for the command to
    // end.
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, got);
    const int status = pclose(pipe);
    listing.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        listing.lines.push_back(line);
    return listing;
}

TEST(ListPresets, ShowsTheTenFactoryProgramsWithTheirLoadKeysAndFlags)
{
    const auto listing = listPresets(MURMEX_CLAP_PATH);
    EXPECT_EQ(listing.exitCode, 0);
    const std::vector<std::string> names = {"A Voice Robot 1", "B Voice Robot Harmonic", "C Noise Speech", "D Portamento Speech",
                                            "E Voice Robot 2", "F Noisy Speech", "G default", "H default", "I default", "J default"};
    ASSERT_EQ(listing.lines.size(), 3 + names.size());
    EXPECT_EQ(listing.lines[0], "provider: Murmex factory programs (Quorvane)");
    EXPECT_EQ(listing.lines[1], "location: Murmex factory programs, inside the plug-in, factory");
    for (size_t i = 0; i < names.size(); ++i) {
        std::istringstream row(listing.lines[3 + i]);
        std::string key;
        row >> key;
        EXPECT_EQ(key, std::to_string(i));
        const std::string rest = listing.lines[3 + i];
        // The two spaces on each side tie the match to a whole column, not to part of a longer
        // name.
        EXPECT_NE(rest.find("  " + names[i] + "  "), std::string::npos) << rest;
        EXPECT_NE(rest.find(" factory "), std::string::npos) << rest;
        const std::string pluginColumn = " clap:" MURMEX_PLUGIN_ID;
        // The min keeps the start position from wrapping below zero when a row is shorter than the
        // suffix; such a row then fails the comparison instead of making substr throw.
        EXPECT_EQ(rest.substr(rest.size() - std::min(rest.size(), pluginColumn.size())), pluginColumn) << rest;
    }
}

TEST(ListPresets, APluginWithoutPresetDiscoveryIsSaidSo)
{
    const auto listing = listPresets(MURMEX_PASSTHROUGH_PATH);
    EXPECT_EQ(listing.exitCode, 1);
    ASSERT_EQ(listing.lines.size(), 1u);
    EXPECT_NE(listing.lines[0].find("offers no preset-discovery factory"), std::string::npos) << listing.lines[0];

    const auto missing = listPresets("/nonexistent/Murmex.clap");
    EXPECT_EQ(missing.exitCode, 1);
    ASSERT_FALSE(missing.lines.empty());
    EXPECT_NE(missing.lines[0].find("cannot load '/nonexistent/Murmex.clap'"), std::string::npos) << missing.lines[0];
}

} // namespace
