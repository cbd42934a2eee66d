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
        LoadSave_SetFlushDelay(0);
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

// On a slow disk, batches queued while one is being written: a waiting batch whose
// every file a later one names again is dropped for it, so each name is replaced
// once more, with the newest bytes; a waiting batch of another file stays. The
// replacements are counted by a fault from the fourth on: it never comes.
TEST_F(SaveWriterTest, ABatchQueuedBehindAWaitingOneOfTheSameFilesTakesItsPlace) {
    LoadSave_SetFlushDelay(100);
    LoadSave_SetWriteFault(4, ENOSPC);
    const LoadSaveWrite first[] = {{Path("a.dat"), "first"}};
    LoadSave_QueueWrites(first, 1);
    const LoadSaveWrite other[] = {{Path("b.sci"), "other"}};
    LoadSave_QueueWrites(other, 1);
    for (int i = 0; i < 20; ++i) {
        const LoadSaveWrite again[] = {{Path("a.dat"), "a" + std::to_string(i)}};
        LoadSave_QueueWrites(again, 1);
    }
    LoadSave_WaitForWrites();
    EXPECT_EQ(Read("a.dat"), "a19");
    EXPECT_EQ(Read("b.sci"), "other");
    EXPECT_EQ(std::string(messages_.Text()).find("Could not write"), std::string::npos) << messages_.Text();
}

}  // namespace save_writer_test
