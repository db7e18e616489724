#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace
{
std::filesystem::path& dataRoot()
{
    static std::filesystem::path root;
    return root;
}

// A debug build sends every failed jassert to the current juce::Logger. Each is a misuse that a
// release build passes over silently (often into memory it does not own), so it fails the test
// that is running, on whichever thread it fired; outside a test it fails the program.
class AssertionFailures : public juce::Logger
{
public:
    std::atomic<int> outsideTests { 0 };
    std::atomic<bool> mainFinished { false };

    void logMessage(const juce::String& message) override
    {
        const bool assertion = message.startsWith("JUCE Assertion failure");
        if (assertion && mainFinished.load())
        {
            // Static destruction (JUCE's leak checks): the exit code is already given.
            juce::Logger::outputDebugString(message);
            std::_Exit(EXIT_FAILURE);
        }
        if (assertion && testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
            return;
        }
        juce::Logger::outputDebugString(message);
        if (assertion)
            ++outsideTests;
    }
};

AssertionFailures& assertionFailures()
{
    // Never destroyed: JUCE's leak checks still report through it while statics are torn down.
    static auto* logger = new AssertionFailures();
    return *logger;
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

    auto& assertions = assertionFailures();
    juce::Logger::setCurrentLogger(&assertions);

    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    if (assertions.outsideTests.load() > 0)
    {
        std::cerr << assertions.outsideTests.load() << " JUCE assertion(s) failed outside any test\n";
        result = EXIT_FAILURE;
    }

    if (std::getenv("SORVANE_KEEP_TEST_ROOT") == nullptr)
    {
        std::error_code ec;
        std::filesystem::remove_all(dataRoot(), ec);
    }
    assertions.mainFinished.store(true);
    return result;
}
