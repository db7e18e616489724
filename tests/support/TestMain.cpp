#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace
{
std::filesystem::path& dataRoot()
{
    static std::filesystem::path root;
    return root;
}
} // namespace

namespace sorvane::test
{
const std::filesystem::path& testDataRoot()
{
    return dataRoot();
}

juce::File testDataRootFile()
{
    return juce::File(juce::String(dataRoot().string()));
}
} // namespace sorvane::test

int main(int argc, char** argv)
{
    // Every test executable lives in a fresh folder of its own: nothing it does can reach the
    // real home, /var/lib, /opt or /usr. This must happen before anything asks for a folder.
    char templ[] = "/tmp/sorvane-test-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dataRoot() = made;
    const auto home = dataRoot() / "home";
    std::filesystem::create_directories(home);
    setenv("SORVANE_DATA_ROOT", (dataRoot() / "data").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");

    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv("SORVANE_KEEP_TEST_ROOT") == nullptr)
    {
        std::error_code ec;
        std::filesystem::remove_all(dataRoot(), ec);
    }
    return result;
}
