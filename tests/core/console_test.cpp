#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "file_contents.h"

namespace {

// Points "-output" and "-debugoutput" at two fresh files for one test.
class ConsoleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        RunFlags.HeadlessNoConsole = false;
        dir_ = std::filesystem::temp_directory_path() / ("velmor_console_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        output_ = dir_ / "output.txt";
        debugOutput_ = dir_ / "debug output.txt";
        Console_SetOutputFile(output_.c_str());
        Console_SetDebugOutputFile(debugOutput_.c_str());
    }
    void TearDown() override {
        Console_SetOutputFile("");
        Console_SetDebugOutputFile("");
        Console_SetDebuggerSink(nullptr);
        RunFlags.HeadlessNoConsole = false;
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, output_, debugOutput_;
};

std::vector<std::string> g_sink;

TEST_F(ConsoleFiles, LogLinesGoToDebugOutputAndMessagesToOutputUnchanged) {
    ::testing::internal::CaptureStdout();
    LogConsole->Output("Create Window\n");
    LogConsole->Output("loaded %d of %d (100%%)\n", 3, 4);
    MessageConsole->Output("%s\n", "score 50% %d %s %n");
    MessageConsole->Output("ERROR!!! :: %s\n", "a % b");
    static_cast<TConsole*>(MessageConsole)->OutputText("raw %s %% text\n");
    LogConsole->Output("no line end, ");
    LogConsole->Output("same line\n");
    std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(ReadFile(debugOutput_), "Create Window\nloaded 3 of 4 (100%)\nno line end, same line\n");
    EXPECT_EQ(ReadFile(output_), "score 50% %d %s %n\nERROR!!! :: a % b\nraw %s %% text\n");
    EXPECT_EQ(printed,
              "Create Window\nloaded 3 of 4 (100%)\nscore 50% %d %s %n\nERROR!!! :: a % b\nraw %s %% text\n"
              "no line end, same line\n");
}

TEST_F(ConsoleFiles, FilesAreAppendedToNotReplaced) {
    { std::ofstream(output_) << "earlier run\n"; }
    MessageConsole->Output("%s", "this run\n");
    EXPECT_EQ(ReadFile(output_), "earlier run\nthis run\n");
}

TEST_F(ConsoleFiles, HeadlessPrintsNothingButStillWritesTheFile) {
    RunFlags.HeadlessNoConsole = true;
    ::testing::internal::CaptureStdout();
    LogConsole->Output("quiet %d\n", 1);
    MessageConsole->Output("quiet %d\n", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(debugOutput_), "quiet 1\n");
    EXPECT_EQ(ReadFile(output_), "quiet 2\n");
}

TEST_F(ConsoleFiles, LongTextIsPrintedWholeAndCutForTheFile) {
    std::string longText(5000, 'x');
    ::testing::internal::CaptureStdout();
    LogConsole->Output("%s", longText.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), longText);
    EXPECT_EQ(ReadFile(debugOutput_), std::string(4095, 'x'));
}

TEST_F(ConsoleFiles, NullFormatWritesNothingAndUnopenableFileIsSkipped) {
    ::testing::internal::CaptureStdout();
    LogConsole->Output(nullptr);
    Console_SetOutputFile((dir_ / "missing" / "dir" / "out.txt").c_str());
    MessageConsole->Output("still printed\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "still printed\n");
    EXPECT_FALSE(std::filesystem::exists(debugOutput_));
}

TEST_F(ConsoleFiles, ConnectedDebuggerReceivesEveryText) {
    g_sink.clear();
    Console_SetDebuggerSink([](const char* text) { g_sink.emplace_back(text); });
    ::testing::internal::CaptureStdout();
    LogConsole->Output("step %d\n", 1);
    MessageConsole->Output("%s", "msg 100%\n");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_sink, (std::vector<std::string>{"step 1\n", "msg 100%\n"}));
}

// The files stay open for the run: with every descriptor taken, lines still
// arrive; a file removed meanwhile is made again by its name.
TEST_F(ConsoleFiles, LinesArriveWithNoDescriptorLeftAndARemovedFileIsMadeAgain) {
    ::testing::internal::CaptureStdout();
    MessageConsole->Output("first\n");
    LogConsole->Output("log first\n");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // A limit just above the descriptors open now, then every one left taken.
    int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(highest, 0);
    ::close(highest);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    const bool exhausted = ::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE;
    for (int i = 0; i < 100; ++i) MessageConsole->Output("line %d\n", i);
    LogConsole->Output("log second\n");
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(exhausted);
    std::string expected = "first\n";
    for (int i = 0; i < 100; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(output_), expected);
    EXPECT_EQ(ReadFile(debugOutput_), "log first\nlog second\n");

    std::filesystem::remove(output_);
    MessageConsole->Output("after removal\n");
    std::filesystem::rename(debugOutput_, dir_ / "moved.txt");
    LogConsole->Output("after move\n");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(output_), "after removal\n");
    EXPECT_EQ(ReadFile(debugOutput_), "after move\n");
    EXPECT_EQ(ReadFile(dir_ / "moved.txt"), "log first\nlog second\n");
}

TEST(TErrStreamConsole, StartsEmptyWithItsInitialCapacity) {
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400);
    EXPECT_STREQ(console.Text(), "");
    EXPECT_TRUE(MemoryManager::IsManaged(console.Text()));
}

TEST(TErrStreamConsole, HoldsTwoHundredThousandBytesFromAHundredOutputsInOrder) {
    int64_t bytes = MemoryManager::BytesInUse();
    {
        TErrStreamConsole console;
        std::string expected;
        for (int i = 0; i < 100; ++i) {
            // 2,000 bytes each, every part different.
            std::string part = "[" + std::to_string(i) + "]";
            part += std::string(2000 - part.size() - 1, static_cast<char>('a' + i % 26));
            part += '\n';
            console.Output("%s", part.c_str());
            expected += part;
        }
        ASSERT_EQ(expected.size(), 200000u);
        EXPECT_EQ(console.Length(), 200000);
        EXPECT_EQ(std::string(console.Text()), expected);
        EXPECT_GE(console.Capacity(), 200002);
        EXPECT_LE(static_cast<size_t>(console.Capacity()), MemoryManager::GetSize(console.Text()));
    }
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

TEST(TErrStreamConsole, FormatsAndCutsEachOutputAtSixteenKilobytes) {
    TErrStreamConsole console;
    console.Output("%s=%d%%;", "hp", 50);
    std::string big(20000, 'z');
    console.Output("%s", big.c_str());
    console.Output(nullptr);
    console.Output("end");
    std::string text = console.Text();
    EXPECT_EQ(text, "hp=50%;" + std::string(16383, 'z') + "end");
}

}  // namespace
