// The save writer: files queued in batches reach their places in order, whole, and
// what could not be written is said on the calling thread once it waits or polls.
#include "core/save_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"
#include "core/save_area_upkeep.h"
#include "support/temp_path.h"

namespace save_writer_test {

namespace fs = std::filesystem;

class SaveWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ProcessTempPath("save_writer_XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        oldMessages_ = MessageConsole;
        MessageConsole = &messages_;
    }
    void TearDown() override {
        LoadSave_WaitForWrites();
        LoadSave_SetWriteFault(0, 0);
        MessageConsole = oldMessages_;
        fs::remove_all(folder_);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path folder_;
    TErrStreamConsole messages_;
    tagIConsole* oldMessages_ = nullptr;
};

TEST_F(SaveWriterTest, BatchesReachTheDiskInOrderAndWhole) {
    // Many batches over the same two names: the last one queued is what stays.
    for (int i = 0; i < 50; ++i) {
        const LoadSaveWrite files[] = {{Path("a.dat"), "a" + std::to_string(i)},
                                       {Path("b.sci"), std::string(10000, 'b') + std::to_string(i)}};
        LoadSave_QueueWrites(files, 2);
    }
    LoadSave_WaitForWrites();
    EXPECT_EQ(Read("a.dat"), "a49");
    EXPECT_EQ(Read("b.sci"), std::string(10000, 'b') + "49");
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(SaveWriterTest, AFailedWriteIsSaidOnTheWaitingThreadAndTheOldFileStays) {
    const LoadSaveWrite first[] = {{Path("a.dat"), "old"}};
    LoadSave_QueueWrites(first, 1);
    LoadSave_WaitForWrites();
    LoadSave_SetWriteFault(1, ENOSPC);
    const LoadSaveWrite second[] = {{Path("a.dat"), "new"}};
    LoadSave_QueueWrites(second, 1);
    LoadSave_WaitForWrites();
    EXPECT_EQ(Read("a.dat"), "old");
    EXPECT_NE(std::string(messages_.Text())
                  .find("Could not write a.dat in the folder " + folder_.string() + "/: no space left on the disk\n"),
              std::string::npos)
        << messages_.Text();
}

}  // namespace save_writer_test
