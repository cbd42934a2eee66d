/*
 * Exercises the log console and the message console through their visible effects: standard
 * output, one text file each, a debugger callback and standard error. The fixture routes both
 * consoles to files in a new directory, so a test writes through the global pointers and then
 * reads the files back. File names, sink, headless flag and repeat counts are process-wide state.
 * The fixture puts the first three back, while the repeat tests clear the counts themselves before
 * they write. The closing tests use a collecting console object of their own and check its text,
 * capacity and managed memory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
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
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Tests within one process share the name, which works because TearDown removes
        // the directory each time.
        dir_ = std::filesystem::temp_directory_path() / ("velmor_console_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        output_ = dir_ / "output.txt";
        debugOutput_ = dir_ / "debug output.txt";
        Console_SetOutputFile(output_.c_str());
        Console_SetDebugOutputFile(debugOutput_.c_str());
    }
    void TearDown() override {
        // The consoles outlive the fixture, so names and sink are replaced before the directory is
        // deleted; a later test would otherwise start with paths into a removed directory.
        Console_SetOutputFile("");
        Console_SetDebugOutputFile("");
        Console_SetDebuggerSink(nullptr);
        RunFlags.HeadlessNoConsole = false;
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, output_, debugOutput_;
};

// Has to be a global: the sink is installed as a lambda without captures, which can reach static
// storage but no local of the test.
std::vector<std::string> g_sink;

}  // namespace

namespace console_test {

// Resumes one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace console_test

namespace {

TEST_F(ConsoleFiles, LogLinesGoToDebugOutputAndMessagesToOutputUnchanged) {
    ::testing::internal::CaptureStdout();
    LogConsole->Output("Create Window\n");
    LogConsole->Output("loaded %d of %d (100%%)\n", 3, 4);
    // Percent signs that arrive through an argument must come out as they are; a second formatting
    // pass over the finished text would read "%d" and "%n" as conversions.
    MessageConsole->Output("%s\n", "score 50% %d %s %n");
    MessageConsole->Output("ERROR!!! :: %s\n", "a % b");
    // OutputText takes finished text, so here even "%%" stays two characters, while the format
    // string above turned "100%%" into "100%".
    static_cast<TConsole*>(MessageConsole)->OutputText("raw %s %% text\n");
    // Output adds no line end of its own, so these two calls form a single line in the file.
    LogConsole->Output("no line end, ");
    LogConsole->Output("same line\n");
    std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(ReadFile(debugOutput_), "Create Window\nloaded 3 of 4 (100%)\nno line end, same line\n");
    EXPECT_EQ(ReadFile(output_), "score 50% %d %s %n\nERROR!!! :: a % b\nraw %s %% text\n");
    // Standard output carries both consoles in call order, which is why the last log line follows
    // the messages here but follows "loaded" in the log file.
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
    // Raised after the files were named, so the flag has to be honoured when text is written and
    // must silence the screen only.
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
    // The file copy ends after 4095 characters, so 905 of the 5000 are dropped there, and no line
    // end is put in their place.
    EXPECT_EQ(ReadFile(debugOutput_), std::string(4095, 'x'));
}

TEST_F(ConsoleFiles, NullFormatWritesNothingAndUnopenableFileIsSkipped) {
    ::testing::internal::CaptureStdout();
    LogConsole->Output(nullptr);
    // Neither "missing" nor "dir" exists, so the file cannot be created; the text must still reach
    // standard output.
    Console_SetOutputFile((dir_ / "missing" / "dir" / "out.txt").c_str());
    MessageConsole->Output("still printed\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "still printed\n");
    // The null format must not even create the log file, since a file is made only when there is
    // text to write.
    EXPECT_FALSE(std::filesystem::exists(debugOutput_));
}

TEST_F(ConsoleFiles, ConnectedDebuggerReceivesEveryText) {
    g_sink.clear();
    Console_SetDebuggerSink([](const char* text) { g_sink.emplace_back(text); });
    ::testing::internal::CaptureStdout();
    LogConsole->Output("step %d\n", 1);
    MessageConsole->Output("%s", "msg 100%\n");
    ::testing::internal::GetCapturedStdout();
    // The sink gets one entry per call, already formatted, from both consoles and in call order.
    EXPECT_EQ(g_sink, (std::vector<std::string>{"step 1\n", "msg 100%\n"}));
}

// A whole line the same place writes again is printed once and then counted; the
// pieces of a line written in parts are never held back, the same text from
// another place is printed, and what is counted is said at the end.
TEST_F(ConsoleFiles, ARepeatedLineIsPrintedOnceAndThenCounted) {
    // Repeat counts survive from test to test, so lines written earlier in the process must not
    // influence the numbers below.
    Console_ForgetRepeats();
    ::testing::internal::CaptureStdout();
    // All thousand calls come from one place in the code: the first is printed and the other 999
    // are only counted.
    for (int i = 0; i < 1000; ++i) LogConsole->Output("refused %s\n", "x");
    LogConsole->Output("refused %s\n", "x");  // another place
    // Neither half qualifies as a whole line: the first has no line end and the second finishes a
    // line already begun. All three rounds therefore appear in full.
    for (int i = 0; i < 3; ++i) {
        LogConsole->Output("piece, ");
        LogConsole->Output("end\n");
    }
    for (int i = 0; i < 3; ++i) MessageConsole->OutputText("the game's own\n");
    // A line with a blank line after it: its count stands on the line itself.
    for (int i = 0; i < 3; ++i) LogConsole->Output("failed %d\n\n", 7);
    Console_FlushRepeats(true);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // "refused x" stands twice because two places wrote it once each. The counts follow at the
    // flush: 1000 - 1 = 999 and 3 - 1 = 2, the latter without the blank line that belongs to the
    // original text.
    EXPECT_EQ(ReadFile(debugOutput_),
              "refused x\nrefused x\npiece, end\npiece, end\npiece, end\nfailed 7\n\n"
              "refused x (999 more of this line not printed)\nfailed 7 (2 more of this line not printed)\n");
    EXPECT_EQ(ReadFile(output_), "the game's own\nthe game's own\nthe game's own\n");
    EXPECT_EQ(printed.find("refused x\nrefused x\npiece, end\n"), 0u) << printed;
    // Said once: nothing is left to say.
    Console_FlushRepeats(true);
    EXPECT_EQ(console_test::CountOf(ReadFile(debugOutput_), "more of this line"), 2);
}

// While a line keeps coming, at most one line a second says how many were not
// printed; every one is printed or counted.
TEST_F(ConsoleFiles, AFloodOfOneLineWritesALineASecondWithItsCount) {
    Console_ForgetRepeats();
    // With printing off, the flood goes to the file alone, which is where the lines are added up
    // below.
    RunFlags.HeadlessNoConsole = true;
    const auto start = std::chrono::steady_clock::now();
    long written = 0;
    // Until two counts were said (bounded: a hang is a failure, not a wait).
    while (console_test::CountOf(ReadFile(debugOutput_), "more of this line") < 2 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        // Writes in batches of a thousand, because the loop condition reads the whole file again
        // on each round.
        for (int i = 0; i < 1000; ++i, ++written) LogConsole->Output("Could not create a surface of %d x %d\n", 16, 16);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // Repeats since the last count are still pending; without this flush the total would fall
    // short of what was written.
    Console_FlushRepeats(true);
    long total = 0, lines = 0;
    std::istringstream in(ReadFile(debugOutput_));
    for (std::string line; std::getline(in, line);) {
        ++lines;
        const size_t open = line.find(" (");
        // A count line reads "... (999 more of this line not printed)". Skipping the blank and the
        // bracket puts atol on the digits, so it adds 999; a line without a bracket stands for
        // itself and adds 1.
        total += open == std::string::npos ? 1 : std::atol(line.c_str() + open + 2);
    }
    EXPECT_EQ(total, written);
    EXPECT_GE(lines, 3);
    // Allows one line per full second plus three for the first line, the final flush and rounding.
    // A run of 2.4 seconds counts as 2 and may have written up to 5 lines.
    EXPECT_LE(lines, std::chrono::duration_cast<std::chrono::seconds>(took).count() + 3);
}

// The standard error's copy of an error and a runtime error's whole report go by
// the same rule; while the message console is not the process's own (a test
// collecting the lines), every report is shown.
TEST_F(ConsoleFiles, ErrorCopiesAndReportsAreCountedToo) {
    Console_ForgetRepeats();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) Console_ErrorStreamLine("ERROR!!! :: boom");
    Console_FlushRepeats(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR!!! :: boom\nERROR!!! :: boom (4 more of this line not printed)\n");
    ::testing::internal::CaptureStdout();
    // One place asks each time.
    const auto admit = [](const char* text) { return Console_AdmitRepeat(text); };
    // True means the caller may show its report. Asking writes nothing itself, but a refusal adds
    // one to the count for that text.
    EXPECT_TRUE(admit("report\n"));
    EXPECT_FALSE(admit("report\n"));
    EXPECT_TRUE(admit("another report\n"));
    tagIConsole* saved = MessageConsole;
    TErrStreamConsole collected;
    MessageConsole = &collected;
    EXPECT_TRUE(admit("report\n"));
    // Must be restored before the flush, so that the count reaches the output file and the global
    // does not keep pointing at a local object.
    MessageConsole = saved;
    Console_FlushRepeats(true);
    ::testing::internal::GetCapturedStdout();
    // Only one repeat was refused. The report admitted while the collecting console was in place
    // is not counted, and "another report" came once, so it has no count line.
    EXPECT_EQ(ReadFile(output_), "report (1 more of this line not printed)\n");
}

// The files stay open for the run: with every descriptor taken, lines still
// arrive; a file removed meanwhile is made again by its name.
TEST_F(ConsoleFiles, LinesArriveWithNoDescriptorLeftAndARemovedFileIsMadeAgain) {
    ::testing::internal::CaptureStdout();
    // Both consoles write once before the descriptors run out, which gives them the chance to open
    // their files.
    MessageConsole->Output("first\n");
    LogConsole->Output("log first\n");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // A limit just above the descriptors open now, then every one left taken.
    int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(highest, 0);
    ::close(highest);
    rlimit low = old;
    // A new descriptor gets the lowest free number, so "highest" is the first free one. The limit
    // leaves about sixteen to use up, well within the 64 attempts below.
    low.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    const bool exhausted = ::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE;
    // The number makes each line different, so none is held back as a repeat.
    for (int i = 0; i < 100; ++i) MessageConsole->Output("line %d\n", i);
    LogConsole->Output("log second\n");
    // Descriptors and limit are given back before anything is read, since ReadFile needs a
    // descriptor itself.
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(exhausted);
    std::string expected = "first\n";
    for (int i = 0; i < 100; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(output_), expected);
    EXPECT_EQ(ReadFile(debugOutput_), "log first\nlog second\n");

    // Removing or renaming a file leaves an open descriptor valid, so the console has to notice
    // that the name no longer leads to its file; otherwise these lines would vanish or land in
    // "moved.txt".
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
            // Fills up to 1999 characters and leaves one for the line end: "[7]" takes 3, so 1996
            // letters follow.
            part += std::string(2000 - part.size() - 1, static_cast<char>('a' + i % 26));
            part += '\n';
            console.Output("%s", part.c_str());
            expected += part;
        }
        ASSERT_EQ(expected.size(), 200000u);
        EXPECT_EQ(console.Length(), 200000);
        EXPECT_EQ(std::string(console.Text()), expected);
        EXPECT_GE(console.Capacity(), 200002);
        // The capacity the console reports must never exceed the block that really holds the text.
        EXPECT_LE(static_cast<size_t>(console.Capacity()), MemoryManager::GetSize(console.Text()));
    }
    // Equal totals show that growing released the earlier blocks and that the destructor released
    // the last one.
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
    // The limit applies to each output, not to the collected text: 16383 of the 20000 characters
    // are kept, the null format adds nothing, and "end" still follows.
    EXPECT_EQ(text, "hp=50%;" + std::string(16383, 'z') + "end");
}

}  // namespace
