// Steam's cloud and workshop through the test double: files written and read from
// the save area first, shares and publishes, queries and their handles, installed
// items and downloads.
#include <gtest/gtest.h>

#include "steam_test_support.h"

namespace steam_cloud_test {

using namespace steamtest;

// Covers the size argument of a write first, then where a local file is looked for, then deletion.
// Each write is checked by reading the cloud file back, so both the runner's answer and the stored
// bytes count.
TEST_F(SteamCloudTest, WritesReadsAndWritesLocalFilesFromTheSaveAreaFirst) {
    Start(12345);
    // Created after Start, so lines logged during start-up stay out and the exact comparison with
    // an empty text below can hold.
    LogCapture log;
    // The size argument decides how much is written, not the length of the text: 0 with "abc"
    // stores an empty file and still answers 1.
    EXPECT_EQ(Real("steam_file_write", {S("empty.txt"), S("abc"), R(0)}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("empty.txt")}), "");
    EXPECT_EQ(log.Text(), "");  // an empty file is no failure
    // Drops the first write's entries; without this the search for FileWrite below would find that
    // call instead of judging the negative size.
    double_.ClearCallLog();
    // A negative size must be turned down before Steam is reached: the answer is 0, the call log
    // shows no FileWrite and no file appears under that name.
    EXPECT_EQ(Real("steam_file_write", {S("neg.txt"), S("abc"), R(-1)}), 0.0);
    EXPECT_EQ(double_.Log().find("FileWrite"), std::string::npos);
    EXPECT_EQ(Real("steam_file_exists", {S("neg.txt")}), 0.0);

    // The same name exists in both folders with different contents, so the text read back tells
    // which one was taken. The streams are temporaries, closed at the end of each statement and
    // therefore flushed before the runner opens the files.
    std::ofstream(folder_ / "game" / "qra.sci") << "from the game folder";
    std::ofstream(SaveArea() / "qra.sci") << "from the save area";
    // Exists in the game folder alone, which forces the fallback once the save area has no such
    // file.
    std::ofstream(folder_ / "game" / "only.sci") << "game only";
    EXPECT_EQ(Real("steam_file_write_file", {S("cloud.sci"), S("qra.sci")}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("cloud.sci")}), "from the save area");
    EXPECT_EQ(Real("steam_file_write_file", {S("other.sci"), S("only.sci")}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("other.sci")}), "game only");
    // Found in neither folder: the answer is 0 and the log names the local file, not the cloud
    // name it was meant for.
    EXPECT_EQ(Real("steam_file_write_file", {S("x.sci"), S("missing.sci")}), 0.0);
    EXPECT_NE(log.Text().find("Failed to find local file missing.sci\n"), std::string::npos);
    EXPECT_EQ(Real("steam_file_delete", {S("cloud.sci")}), 1.0);
    EXPECT_EQ(Real("steam_file_exists", {S("cloud.sci")}), 0.0);
}

TEST_F(SteamCloudTest, SharesAndOnePublishAtATime) {
    Start(12345);
    // Lets callbacks queued during start-up run before the capture begins, because the log is
    // compared in full after the share.
    Steam_Tick();
    // Sharing and publishing work on files already in the cloud, so both are written first. The
    // sizes 4 and 3 match the lengths of "data" and "png".
    Real("steam_file_write", {S("level.dat"), S("data"), R(4)});
    Real("steam_file_write", {S("shot.png"), S("png"), R(3)});
    LogCapture log;
    EXPECT_EQ(Real("steam_file_share", {S("level.dat")}), 1.0);
    // The share answers 1 at once, but its outcome is a call result: the success line is logged
    // when this tick delivers it.
    Steam_Tick();
    EXPECT_EQ(log.Text(), "Uploading level.dat to cloud...\nFile share success\n");

    // An empty preview shares one file; a second publish waits its turn.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("Title"), S("Text")}), 1.0);
    EXPECT_EQ(Count(double_.Log(), "FileShare("), 1u);
    // No tick has run since the first publish, so that one still waits for its share and this call
    // is answered with 0.
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("Title"), S("Text")}), 0.0);
    EXPECT_NE(log.Text().find("Workshop publish already in progress...\n"), std::string::npos);
    Steam_Tick();  // the share: then the publish
    // The blank between the commas is the empty preview name, and 12345 is the app id given to
    // Start.
    EXPECT_NE(double_.Log().find("PublishWorkshopFile(level.dat, , 12345, Title, Text, 0, 0)"), std::string::npos)
        << double_.Log();
    // A second tick is needed because the publish was sent while the first one was dispatching,
    // and an answer posted during a run waits for the next run.
    Steam_Tick();
    EXPECT_TRUE(log.Text().ends_with("workshop publish success\n")) << log.Text();
    EXPECT_TRUE(Drain().empty());  // no events

    // A failed share abandons the publish; the next one may start.
    double_.Refuse("FileShareResult", true);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S("shot.png"), S("T"), S("D")}), 1.0);
    // With a preview there are two files to share, so two calls are made. Both results then fail,
    // which gives the two error lines counted below; the earlier shares succeeded and add none.
    EXPECT_EQ(Count(double_.Log(), "FileShare("), 2u);
    Steam_Tick();
    EXPECT_EQ(Count(log.Text(), "File share failed with error: 2\n"), 2u);
    EXPECT_EQ(double_.Log().find("PublishWorkshopFile"), std::string::npos);
    double_.Refuse("FileShareResult", false);
    // Results succeed again, so the 0 comes from the preview, which was never written. The log
    // ends with that reason and not with the message about a publish in progress, which shows that
    // the failed publish has let go.
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S("nope.png"), S("T"), S("D")}), 0.0);
    EXPECT_TRUE(log.Text().ends_with("Write file \"nope.png\" to remote storage first\n"));
    // A share Steam does not take ends the publish rather than blocking the next.
    double_.Refuse("FileShare", true);
    // "FileShare" refuses the call itself, whereas "FileShareResult" above let the call through
    // and failed its answer. The script still gets 1 here.
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("T"), S("D")}), 1.0);
    double_.Refuse("FileShare", false);
    // No tick lies between the two publishes, so a 1 here means that the refused share ended the
    // first one immediately, without waiting for a callback.
    EXPECT_EQ(Real("steam_publish_workshop_file", {S("level.dat"), S(""), S("T"), S("D")}), 1.0);
}

// The workshop.
TEST_F(SteamCloudTest, QueriesCarryTheirResultsAndReleaseTheirHandle) {
    // The titles are expected back in the order in which the items are added here.
    double_.AddItem(501, "Alpha", "", false, false);
    double_.AddItem(502, "Beta", "", false, false);
    double_.AddItem(503, "Gamma", "", false, false);
    Start(12345);
    ScriptValue handle = Call("steam_ugc_create_query_all", {R(0), R(0), R(1)});
    // Handles travel through scripts as 64-bit integers. The kind is asserted because v64 is read
    // from the value right after.
    ASSERT_EQ(handle.Kind(), KIND_INT64);
    ScriptValue argument = ScriptValue::Int64(handle.v64);
    const double id = Real("steam_ugc_send_query", {argument});
    Steam_Tick();
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_query");
    // Real answers a double while events carry text. The cast matters: std::to_string(1.0) gives
    // "1.000000", but the id in the event has the form "1".
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].at("result"), "1");
    EXPECT_EQ(events[0].at("num_results"), "3");
    // The number of results and the total matching are separate figures, 3 and 13, so mixing them
    // up would fail here.
    EXPECT_EQ(events[0].at("total_matching"), "13");
    EXPECT_EQ(events[0].at("ugc_query_handle"), std::to_string(handle.v64));
    // The query handle has to be given back to Steam once its answer has been dealt with, and the
    // call log is where the release shows.
    EXPECT_NE(double_.Log().find("ReleaseQueryUGCRequest(" + std::to_string(handle.v64) + ")"), std::string::npos);
    json_object* root = JSON_Parse(events[0].at("json").c_str(), true);
    ASSERT_NE(root, nullptr);
    json_object* list = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "results_list", &list));
    // Asserted rather than expected, since the loop below indexes three elements.
    ASSERT_EQ(json_object_array_length(list), 3u);
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    for (size_t i = 0; i < 3; ++i) {
        json_object* title = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(list, i), "title", &title));
        EXPECT_STREQ(json_object_get_string(title), titles[i]);
    }
    // Releases the whole tree. The list and the titles were borrowed from it, so they must not be
    // used or released after this.
    json_object_put(root);

    // Another result code: no list, and the handle is still released.
    double_.SetQueryResult(2);
    handle = Call("steam_ugc_create_query_user", {R(0), R(0), R(0), R(1)});
    argument = ScriptValue::Int64(handle.v64);
    Real("steam_ugc_send_query", {argument});
    // Cleared after sending, so the release found below must have happened during the tick that
    // delivered the failed answer.
    double_.ClearCallLog();
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("result"), "2");
    EXPECT_EQ(events[0].count("results_list"), 0u);
    EXPECT_NE(double_.Log().find("ReleaseQueryUGCRequest(" + std::to_string(handle.v64) + ")"), std::string::npos);

    // Details: every key in the one map.
    const double details = Real("steam_ugc_request_item_details", {ScriptValue::Int64(502), R(60)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(details)));
    EXPECT_EQ(events[0].at("event_type"), "ugc_item_details");
    EXPECT_EQ(events[0].at("result"), "1");
    EXPECT_EQ(events[0].at("cached_data"), "1");
    EXPECT_EQ(events[0].at("title"), "Beta");
    EXPECT_EQ(events[0].at("published_file_id"), "502");
    EXPECT_EQ(events[0].at("tags"), "Levels,Hard");
    EXPECT_EQ(events[0].at("score"), "0.75");
    EXPECT_EQ(events[0].at("account_id_owner"), "22202");
    // id, event type, result, cached; the details (their "result" is the same key); subtype and json
    EXPECT_EQ(events[0].size(), 4u + 26u + 2u);
    // No item has the id 999. The request still ends in one event, with result 9 and without the
    // detail keys.
    Real("steam_ugc_request_item_details", {ScriptValue::Int64(999), R(60)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("result"), "9");
    EXPECT_EQ(events[0].count("title"), 0u);
}

TEST_F(SteamCloudTest, InstalledItemsJoinTheWriteAllowListOnce) {
    const fs::path subscribed = folder_ / "workshop" / "701";
    const fs::path legacy = folder_ / "workshop" / "legacy";
    fs::create_directories(subscribed);
    fs::create_directories(legacy);
    std::ofstream(legacy / "item.bin") << "x";
    double_.AddItem(701, "Sub", subscribed.c_str(), false, true);
    // A legacy item's install path is a file, so the folder that joins the allow list is its
    // parent. This one is not subscribed and is therefore not picked up at start.
    double_.AddItem(702, "Old", (legacy / "item.bin").c_str(), true, false);
    // Captured before Start this time, because the subscribed items are found and logged during
    // start-up.
    LogCapture log;
    Start(12345);
    EXPECT_TRUE(
        InOrder(log.Text(), {"Found 1 subscribed items", "Adding Workshop Item to whitelist: " + subscribed.string()}))
        << log.Text();
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave.WriteList, (subscribed / "a.txt").c_str()));
    Steam_Tick();

    const int32_t map = DS_MapCreate();
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {ScriptValue::Int64(702), R(map)}), 1.0);
    EXPECT_TRUE(log.Text().ends_with("Adding Workshop Item to whitelist: " + legacy.string() + "\n")) << log.Text();
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave.WriteList, (legacy / "new.txt").c_str()));
    // Kept so that a repeated request, and later the other app's callback, can be shown to log
    // nothing at all.
    const std::string before = log.Text();
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {ScriptValue::Int64(702), R(map)}), 1.0);
    EXPECT_EQ(log.Text(), before);  // covered already: nothing added, nothing logged
    DS_MapDestroy(map);

    // The installed callback of this app whitelists and tells the game; another app's is ignored.
    ItemInstalled_t other{999, 701};
    // The record names app 999 while the game runs as 12345; the item itself is one the runner
    // knows, so the app id alone must make the difference.
    double_.Post(other);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(log.Text(), before);
    ItemInstalled_t mine{12345, 701};
    double_.Post(mine);
    // The fields run the other way round from ItemInstalled_t: here the item comes first and the
    // app second.
    RemoteStoragePublishedFileSubscribed_t subscribedRecord{701, 12345};
    double_.Post(subscribedRecord);
    // Both records are delivered in one tick in posting order, which is why the events can be
    // checked by index.
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_item_installed");
    EXPECT_EQ(events[0].at("published_file_id"), "701");
    EXPECT_EQ(events[1].at("event_type"), "ugc_item_subscribed");
    // The installed line prints the item in hex, 2bd being 2*256 + 11*16 + 13 = 701, while the
    // subscribed line prints it in decimal.
    EXPECT_NE(log.Text().find("SteamUGC - an item was installed (2bd)\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Steam UGC - an item was subscribed (701)\n"), std::string::npos);

    // Subscribed items into a list, cleared first; -1 answers 0.
    const int32_t list = DS_ListCreate();
    DS_ListAddInt64(list, 5);
    DS_ListAddInt64(list, 6);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {R(list)}), 1.0);
    // The old 5 and 6 are gone and item 702 is missing because it is not subscribed, which leaves
    // 701 alone. The size is asserted before the first element is read.
    ASSERT_EQ(DS.Lists.Get(list)->Size(), 1);
    EXPECT_EQ(DS.Lists.Get(list)->GetItem(0)->v64, 701);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {R(-1)}), 0.0);
}

TEST_F(SteamCloudTest, RequestsAnswerTheirIdsAndDownloadsStayInTheSaveArea) {
    Start(12345);
    double_.ClearCallLog();
    LogCapture log;
    // A name that climbs out of the save area and an absolute path are both answered with -1, and
    // the call log below shows that Steam was not asked.
    EXPECT_EQ(Real("steam_ugc_download", {ScriptValue::Int64(5), S("../x")}), -1.0);
    EXPECT_EQ(Real("steam_ugc_download", {ScriptValue::Int64(5), S("/etc/x")}), -1.0);
    EXPECT_EQ(double_.Log().find("UGCDownloadToLocation"), std::string::npos);
    // An accepted name is placed under the save area for Steam, yet the event later hands the
    // script its own "dl.bin" back.
    const double download = Real("steam_ugc_download", {ScriptValue::Int64(5), S("dl.bin")});
    EXPECT_NE(double_.Log().find("UGCDownloadToLocation(5, " + (SaveArea() / "dl.bin").string() + ", 0)"),
              std::string::npos)
        << double_.Log();
    const double create = Real("steam_ugc_create_item", {R(12345), R(0)});
    ScriptValue update = Call("steam_ugc_start_item_update", {R(12345), ScriptValue::Int64(801)});
    ASSERT_EQ(update.Kind(), KIND_INT64);
    double_.Refuse("SubmitIOFailure", true);
    const double submit = Real("steam_ugc_submit_item_update", {ScriptValue::Int64(update.v64), S("note")});
    const double unsubscribe = Real("steam_ugc_unsubscribe_item", {ScriptValue::Int64(42)});
    // Five calls were made but four events follow, in the order of the calls: starting an update
    // hands its handle back directly and has no answer to wait for.
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].at("event_type"), "ugc_download");
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(download)));
    EXPECT_EQ(events[0].at("dest_filename"), "dl.bin");
    EXPECT_EQ(events[0].at("original_filename"), "content_5.bin");
    EXPECT_EQ(events[0].at("ugc_handle"), "5");
    EXPECT_EQ(events[1].at("event_type"), "ugc_create_item");
    EXPECT_EQ(events[1].at("id"), std::to_string(static_cast<int>(create)));
    EXPECT_EQ(events[1].at("legal_agreement_required"), "1");
    EXPECT_EQ(events[2].at("event_type"), "ugc_update_item");
    EXPECT_EQ(events[2].at("id"), std::to_string(static_cast<int>(submit)));
    EXPECT_EQ(events[2].at("result"), "0");  // an I/O failure
    EXPECT_EQ(events[3].at("event_type"), "ugc_unsubscribe_item");
    EXPECT_EQ(events[3].at("id"), std::to_string(static_cast<int>(unsubscribe)));
    EXPECT_EQ(events[3].at("published_file_id"), "42");

    // A call Steam does not take still answers an id, and no event follows.
    double_.Refuse("SubscribeItem", true);
    // Unlike a download with a bad path, a refused subscription does not give -1, so a script
    // cannot tell from the id that no event will come.
    EXPECT_GE(Real("steam_ugc_subscribe_item", {ScriptValue::Int64(42)}), 0.0);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());
    // Progress with no map answers 1.
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {ScriptValue::Int64(update.v64), R(-1)}), 1.0);
}

}  // namespace steam_cloud_test
