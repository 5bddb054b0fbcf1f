// The editor's components need the framework's message manager; the test thread is its message
// thread, so attachments update controls synchronously and nothing runs behind the tests' backs
// (no message loop is pumped: timer callbacks are invoked by the tests themselves).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
