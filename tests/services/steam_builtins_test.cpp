// Steam's builtins through the test double while Steam runs: the interfaces they
// call, leaderboard requests, uploads and entries, persona requests, account ids,
// screenshots and the store's results.
#include <gtest/gtest.h>

#include "steam_test_support.h"

namespace steam_builtins_test {

using namespace steamtest;

// The groups share one running Steam, and their order matters: the test logs off only at the end,
// because the calls before that expect a logged-on user.
TEST_F(SteamTest, BuiltinsCallTheInterfacesWhileSteamRuns) {
    Start(12345);
    Steam_Tick();
    EXPECT_EQ(Text("steam_get_persona_name"), "Double Player");
    EXPECT_EQ(Text("steam_current_game_language", {R(0)}), "english");
    ScriptValue id = Call("steam_get_user_steam_id");
    // The id must stay a 64-bit integer. A double of this size can hold only multiples of 16, and
    // this id is not one.
    EXPECT_EQ(id.Kind(), KIND_INT64);
    EXPECT_EQ(id.v64, 76561197960287930ll);
    // The account id is the low 32 bits of the Steam id: 76561197960287930 - 76561197960265728 =
    // 22202.
    EXPECT_EQ(Real("steam_get_user_account_id"), 22202.0);
    EXPECT_EQ(Real("steam_is_user_logged_on"), 1.0);

    // Overlay dialogs by index; outside 0..5 nothing is called.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_activate_overlay", {R(5)}), 1.0);
    EXPECT_EQ(Real("steam_activate_overlay", {R(6)}), 0.0);
    EXPECT_EQ(Real("steam_activate_overlay", {R(-1)}), 0.0);
    // Three calls were made and one line was logged, so indices 6 and -1 were turned away before
    // reaching the interface.
    EXPECT_EQ(double_.Log(), "ActivateGameOverlay(Achievements)\n");

    // Cloud files: a size past the data is cut to the data.
    EXPECT_EQ(Real("steam_file_write", {S("save.txt"), S("abc"), R(3)}), 1.0);
    EXPECT_EQ(Text("steam_file_read", {S("save.txt")}), "abc");
    EXPECT_EQ(Real("steam_file_size", {S("save.txt")}), 3.0);
    EXPECT_EQ(Real("steam_file_write", {S("long.txt"), S("xy"), R(1000)}), 1.0);
    EXPECT_EQ(Real("steam_file_size", {S("long.txt")}), 2.0);
    // The capture starts just before the failing read, so the next check can compare the whole
    // log. Later checks search for a part, because earlier messages stay in it.
    LogCapture log;
    EXPECT_EQ(Text("steam_file_read", {S("none.txt")}), "");
    EXPECT_EQ(log.Text(), "File read failed: file does not exist\n");
    EXPECT_EQ(Real("steam_file_share", {S("none.txt")}), 0.0);
    EXPECT_NE(log.Text().find("File share failed: \"none.txt\" does not exist, must write first\n"), std::string::npos);

    // Handles are 64-bit; request ids are consecutive.
    EXPECT_EQ(Call("steam_ugc_start_item_update", {R(12345), R(99)}).Kind(), KIND_INT64);
    EXPECT_EQ(Call("steam_ugc_create_query_all", {R(0), R(0), R(1)}).Kind(), KIND_INT64);
    // The first id depends on the requests made before it, so only the step of one to the next id
    // is checked.
    const double first = Real("steam_ugc_subscribe_item", {R(10)});
    EXPECT_EQ(Real("steam_ugc_unsubscribe_item", {R(10)}), first + 1);
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {R(1), R(-1)}), 1.0);

    // Not logged on: the leaderboard requests answer their refusals.
    double_.SetLoggedOn(false);
    EXPECT_EQ(Real("steam_upload_score", {S("board"), R(10)}), -1.0);
    EXPECT_EQ(Real("steam_download_friends_scores", {S("board")}), -1.0);
    // A refused creation answers 0, whereas refused uploads and downloads answer -1.
    EXPECT_EQ(Real("steam_create_leaderboard", {S("board"), R(1), R(1)}), 0.0);
    EXPECT_NE(log.Text().find("Upload score failed: must be logged on\n"), std::string::npos);
}

// Leaderboards. The double's boards: "hs" with no entries of others.
TEST_F(SteamTest, RequestsWaitForOneLookUpAndAreSentNewestFirst) {
    double_.AddBoard("hs", 0);
    Start(12345);
    Steam_Tick();
    double_.ClearCallLog();
    // Uploads are numbered 1, 2, 3 in a sequence of their own. The download's id is kept in a
    // variable instead, as it comes from another count.
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(10)}), 1.0);
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(20)}), 2.0);
    const double id = Real("steam_download_scores", {S("hs"), R(1), R(10)});
    // Three requests for one unknown board share a single look-up, and no score is sent until its
    // answer brings the board's handle.
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(hs)"), 1u);
    EXPECT_EQ(Count(double_.Log(), "UploadLeaderboardScore"), 0u);

    LogCapture log;
    double_.ClearCallLog();
    Steam_Tick();  // found: the queue is sent
    // The queue is sent from its newest request back: the download, then 20, then 10. The later
    // checks on entry count and updated scores rest on this order.
    EXPECT_TRUE(InOrder(
        log.Text(),
        {"found leaderboard: hs", "Sending queued LB get: hs, " + std::to_string(static_cast<int>(id)) + ", 0, 1, 10 ",
         "Sending queued LB post: hs, 20 ", "Sending queued LB post: hs, 10 "}))
        << log.Text();
    EXPECT_TRUE(
        InOrder(double_.Log(), {"DownloadLeaderboardEntries(4096, 0, 1, 10)", "UploadLeaderboardScore(4096, 1, 20, 0:)",
                                "UploadLeaderboardScore(4096, 1, 10, 0:)"}))
        << double_.Log();
    // This tick only sent the calls. Their answers need another one, so no event may exist yet.
    EXPECT_TRUE(Drain().empty());
    Steam_Tick();  // the answers
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 3u);
    // The download context was listed first; the upload answers follow in answer order.
    EXPECT_EQ(events[0].at("event_type"), "leaderboard_download");
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(events[0].at("status"), "0");
    EXPECT_EQ(events[0].at("lb_name"), "hs");
    EXPECT_EQ(events[0].at("num_entries"), "0");  // sent before the uploads
    EXPECT_EQ(events[0].at("subtype"), "69");
    EXPECT_EQ(events[1].at("event_type"), "leaderboard_upload");
    EXPECT_EQ(events[1].at("post_id"), "2");
    EXPECT_EQ(events[1].at("score"), "20");
    EXPECT_EQ(events[1].at("success"), "1");
    EXPECT_EQ(events[1].at("updated"), "1");
    EXPECT_EQ(events[2].at("post_id"), "1");
    // The score 20 was sent first and is already on the board, so 10 is accepted as a success but
    // changes nothing.
    EXPECT_EQ(events[2].at("updated"), "0");  // 10 does not beat 20
    EXPECT_EQ(events[2].at("success"), "1");
    EXPECT_EQ(events[2].at("lb_name"), "hs");
    // Every call result has been answered and removed, so none is left waiting.
    EXPECT_EQ(SteamCallResultBase::Waiting(), 0);

    // A found board is not looked up again.
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_upload_score", {S("hs"), R(30)}), 3.0);
    // The log goes from the login check straight to the upload, which shows that the handle was
    // kept. Only the start is compared, so later calls may follow.
    EXPECT_TRUE(double_.Log().starts_with("BLoggedOn()\nUploadLeaderboardScore(4096, 1, 30, 0:)\n")) << double_.Log();
}

TEST_F(SteamTest, CreatesOnceUploadsBufferBytesAndLoggedOffLeavesThePostIds) {
    Start(12345);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_create_leaderboard", {S("new"), R(2), R(1)}), 1.0);
    // The second creation also answers 1, but the call count below stays at one: the board is
    // already being looked up.
    EXPECT_EQ(Real("steam_create_leaderboard", {S("new"), R(2), R(1)}), 1.0);
    EXPECT_EQ(Count(double_.Log(), "FindOrCreateLeaderboard(new, 2, 1)"), 1u);
    Steam_Tick();
    EXPECT_TRUE(Drain().empty());  // a creation raises no event

    // Five bytes before the position: two words, the last filled with zeros.
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    Buffer_Data(buffer)->WriteBytes(bytes, 1, 5);
    double_.ClearCallLog();
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(7), R(buffer)}), 1.0);
    // Bytes 1 2 3 4 form the little-endian word 04030201, and the single 5 with three zeros forms
    // 00000005.
    EXPECT_NE(double_.Log().find("UploadLeaderboardScore(4096, 1, 7, 2: 04030201 00000005)"), std::string::npos)
        << double_.Log();
    // More than 256 bytes are cut to 256; a missing buffer uploads no data.
    LogCapture log;
    std::vector<uint8_t> many(300, 0xAB);
    // Written after the first five bytes, which makes 305 in all. The upload above did not move
    // the buffer's position. The cut to 256 bytes leaves 64 words, still starting with 04030201.
    Buffer_Data(buffer)->WriteBytes(many.data(), 1, 300);
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(3), R(buffer)}), 2.0);
    EXPECT_NE(log.Text().find("requested upload of 305 bytes was truncated to max of 256 bytes"), std::string::npos);
    EXPECT_NE(double_.Log().find("UploadLeaderboardScore(4096, 1, 3, 64: 04030201"), std::string::npos);
    // A missing buffer does not stop the upload: it is sent without details and takes id 3.
    EXPECT_EQ(Real("steam_upload_score_buffer", {S("new"), R(2), R(999)}), 3.0);
    EXPECT_NE(log.Text().find("buffer index 999 does not exist - no data will be uploaded\n"), std::string::npos);
    Buffer_Free(buffer);

    // The details come back in base64, four bytes a word, little-endian.
    Steam_Tick();
    Drain();
    Real("steam_download_scores", {S("new"), R(1), R(10)});
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    // The scores 3 and 2 did not beat 7, so the first upload's details remain. The text decodes to
    // 01 02 03 04 05 00 00 00, so the zeros that filled the last word come back too.
    EXPECT_EQ(
        events[0].at("entries"),
        "{\n\"entries\": [\n{ \"name\":\"Double Friend\" , \"score\":7 , \"rank\":1, \"data\":\"AQIDBAUAAAA=\" }\n]}");

    // Logged off: -1, and the next upload takes the id that was not used.
    double_.SetLoggedOn(false);
    EXPECT_EQ(Real("steam_upload_score", {S("new"), R(1)}), -1.0);
    EXPECT_EQ(Real("steam_download_scores", {S("new"), R(1), R(2)}), -1.0);
    EXPECT_NE(log.Text().find("Download scores failed: must be logged on\n"), std::string::npos);
    double_.SetLoggedOn(true);
    // The three buffer uploads took ids 1 to 3. The refused one took none, so this is 4 and not 5.
    EXPECT_EQ(Real("steam_upload_score", {S("new"), R(1)}), 4.0);
}

// Follows each way a request can fail: an unknown board, a look-up that fails once, a download
// refused at once, a download whose answer is an I/O failure, and a look-up that is refused.
TEST_F(SteamTest, UnknownBoardsFailedLookUpsAndRefusedDownloadsEndWithStatusMinusOne) {
    double_.AddBoard("flaky", 3);
    double_.FailFinds("flaky", 1);
    Start(12345);
    Steam_Tick();
    // Drops the events from starting up, so the counts below cover only this test's requests.
    Drain();
    const double unknown = Real("steam_download_scores", {S("nope"), R(1), R(10)});
    // The upload gets its id when it is queued, before anyone knows that the board does not exist.
    // A valid id is therefore no promise of an event.
    EXPECT_EQ(Real("steam_upload_score", {S("nope"), R(5)}), 1.0);
    const double flaky = Real("steam_download_friends_scores", {S("flaky")});
    LogCapture log;
    double_.ClearCallLog();
    Steam_Tick();
    EXPECT_NE(log.Text().find("Failed to find leaderboard \"nope\"\n"), std::string::npos);
    EXPECT_NE(log.Text().find("IO Error finding leaderboard \"flaky\" - retrying\n"), std::string::npos);
    // The log was cleared after the first look-ups, so this one call is the retry made while
    // handling the failure.
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(flaky)"), 1u);  // sent again
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);  // the queued upload vanished without an event
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(unknown)));
    EXPECT_EQ(events[0].at("status"), "-1");
    // A failed download fills its name and entries with "0", not with empty text.
    EXPECT_EQ(events[0].at("lb_name"), "0");
    EXPECT_EQ(events[0].at("num_entries"), "0");
    EXPECT_EQ(events[0].at("entries"), "0");

    Steam_Tick();  // found on the second look-up
    // Two ticks are needed: the first delivers the board and sends the waiting download, the
    // second delivers its answer.
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(flaky)));
    EXPECT_EQ(events[0].at("num_entries"), "3");

    // A download Steam does not take ends at once, without waiting for a tick.
    double_.Refuse("DownloadLeaderboardEntries", true);
    const double refused = Real("steam_download_scores", {S("flaky"), R(1), R(10)});
    // Drained without a tick in between, so the event was raised inside the builtin itself.
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(refused)));
    EXPECT_EQ(events[0].at("status"), "-1");
    // So does one whose answer is an I/O failure.
    double_.Refuse("DownloadLeaderboardEntries", false);
    double_.Refuse("DownloadIOFailure", true);
    Real("steam_download_scores", {S("flaky"), R(1), R(10)});
    Steam_Tick();
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("status"), "-1");
    EXPECT_NE(log.Text().find("Download leaderboard scores: IO Failure\n"), std::string::npos);
    // A board whose look-up is not taken is forgotten, so a later request asks again.
    double_.Refuse("FindLeaderboard", true);
    const double other = Real("steam_download_scores", {S("other"), R(1), R(2)});
    // A refused look-up still uses up a request id, and the script gets that id so it can match
    // the failure event.
    EXPECT_EQ(other, Async_NextRequestId() - 1.0);
    EXPECT_EQ(Drain().at(0).at("status"), "-1");
    double_.Refuse("FindLeaderboard", false);
    double_.ClearCallLog();
    Real("steam_upload_score", {S("other"), R(1)});
    // Had the failed board been remembered, this upload would have joined its queue and waited for
    // an answer that never comes.
    EXPECT_EQ(Count(double_.Log(), "FindLeaderboard(other)"), 1u);
}

TEST_F(SteamTest, EntriesTextHoldsAtMostAHundredEntriesWithNamesJsonReadsBack) {
    double_.AddBoard("big", 250);
    const uint64_t first = 76561197960266728ull;
    // Holds a quote, a backslash, a newline, a tab, two control characters and a two-byte UTF-8
    // letter, so a name copied without escaping would break the JSON or read back changed.
    const std::string awkward = "q\"b\\n\nt\tc\x01\x1f\xc3\xa9";
    double_.SetFriendName(first, awkward.c_str());
    Start(12345);
    Steam_Tick();
    const double id = Real("steam_download_scores_around_user", {S("big"), R(-5), R(5)});
    Steam_Tick();
    Steam_Tick();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(id)));
    // The board has 250 entries. num_entries gives the number kept in the text, not the size of
    // the board.
    EXPECT_EQ(events[0].at("num_entries"), "100");
    const std::string& text = events[0].at("entries");
    // The text is parsed and not compared, so the test accepts any correct way of escaping the
    // name.
    json_object* root = JSON_Parse(text.c_str(), true);
    ASSERT_NE(root, nullptr) << text.substr(0, 300);
    json_object* entries = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "entries", &entries));
    ASSERT_EQ(json_object_array_length(entries), 100u);
    json_object* firstEntry = json_object_array_get_idx(entries, 0);
    json_object* field = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(firstEntry, "name", &field));
    EXPECT_EQ(std::string(json_object_get_string(field)), awkward);
    ASSERT_TRUE(json_object_object_get_ex(firstEntry, "score", &field));
    EXPECT_EQ(json_object_get_int(field), 100000);
    // Index 99 is the last entry that fits and has rank 100, so the limit drops entries from the
    // end and keeps the best ones.
    json_object* last = json_object_array_get_idx(entries, 99);
    ASSERT_TRUE(json_object_object_get_ex(last, "rank", &field));
    EXPECT_EQ(json_object_get_int(field), 100);
    ASSERT_TRUE(json_object_object_get_ex(last, "name", &field));
    EXPECT_STREQ(json_object_get_string(field), "Double Friend");
    // Releases the whole tree. The objects fetched from it are borrowed references and must not be
    // released on their own.
    json_object_put(root);
}

// The latency keeps every answer from arriving before the shutdown, so the requests are still open
// when Steam stops.
TEST_F(SteamTest, WaitingRequestsAndRecordsAreFreedAtShutDown) {
    double_.SetLatency(5);
    double_.AddBoard("hs", 0);
    Start(12345);
    Real("steam_upload_score", {S("hs"), R(1)});
    Real("steam_download_scores", {S("hs"), R(1), R(2)});
    // One and not two: the upload and the download both wait behind the same look-up, which is the
    // only call made so far.
    EXPECT_EQ(SteamCallResultBase::Waiting(), 1);
    Steam_Shutdown();
    EXPECT_EQ(SteamCallResultBase::Waiting(), 0);
    // No callback may stay registered either, since Steam could otherwise call into an object that
    // has been freed.
    EXPECT_EQ(double_.Registrations(), 0);
}

// Persona names, the account id and screenshots.
TEST_F(SteamTest, PersonaRequestsAccountIdsAndScreenshots) {
    double_.SetFriendName(5, "five");
    // The low 32 bits are 0x80000001, or 2147483649. That is above the signed 32-bit maximum, so a
    // signed conversion would show up as a negative account id.
    double_.SetUserId((1ull << 56) | 0x80000001ull);
    Start(12345);
    const double a = Real("steam_get_user_persona_name", {R(5)});
    const double b = Real("steam_get_user_persona_name", {R(6)});
    EXPECT_NE(a, b);
    // No tick has run: for users Steam already knows, the event is raised during the call.
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("id"), std::to_string(static_cast<int>(a)));
    EXPECT_EQ(events[0].at("event_type"), "user_persona_name");
    EXPECT_EQ(events[0].at("persona_name"), "five");
    EXPECT_EQ(events[0].at("steamid"), "5");
    EXPECT_EQ(events[1].at("id"), std::to_string(static_cast<int>(b)));
    EXPECT_EQ(events[1].at("persona_name"), "Double Friend");
    // A user Steam must fetch first: an id, no event.
    double_.Refuse("RequestUserInformation", true);
    // The id is still a new one, larger than the last, though nothing is raised for it yet.
    EXPECT_GT(Real("steam_get_user_persona_name", {R(7)}), b);
    EXPECT_TRUE(Drain().empty());

    EXPECT_EQ(Real("steam_get_user_account_id"), 2147483649.0);
    EXPECT_EQ(Text("steam_available_languages", {S("ignored")}), "english,german");

    // The save-area copy of a screenshot goes first; a missing file answers -1.
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    LoadSave_SetGameFolder((folder_ / "game").c_str());
    LoadSave_SetGameName("ShotGame");
    fs::create_directories(folder_ / "game");
    fs::create_directories(folder_ / "xdg" / "ShotGame");
    // shot.png is written to both folders and only.png to the game folder alone, so the logged
    // paths show both the preference and the fallback.
    std::ofstream(folder_ / "game" / "shot.png") << "g";
    std::ofstream(folder_ / "xdg" / "ShotGame" / "shot.png") << "s";
    std::ofstream(folder_ / "game" / "only.png") << "g";
    double_.ClearCallLog();
    EXPECT_GT(Real("steam_send_screenshot", {S("shot.png"), R(4), R(3)}), 0.0);
    EXPECT_GT(Real("steam_send_screenshot", {S("only.png"), R(4), R(3)}), 0.0);
    const std::string save = (folder_ / "xdg" / "ShotGame" / "shot.png").string();
    const std::string game = (folder_ / "game" / "only.png").string();
    // The whole log is compared, so each builtin makes exactly one call. The thumbnail is passed
    // as null, and width and height arrive in the order the script gave them.
    EXPECT_EQ(double_.Log(), "AddScreenshotToLibrary(" + save + ", (null), 4, 3)\nAddScreenshotToLibrary(" + game +
                                 ", (null), 4, 3)\n");
    LogCapture log;
    EXPECT_EQ(Real("steam_send_screenshot", {S("none.png"), R(4), R(3)}), -1.0);
    EXPECT_EQ(log.Text(), "steam_send_screenshot: failed to find file none.png\n");
    ::unsetenv("XDG_DATA_HOME");
    // Clears the process-wide game folder, so later tests do not look for files in this test's
    // directory.
    LoadSave_SetGameFolder("");
}

TEST_F(SteamTest, StoreResultsAreLoggedByCode) {
    Start(12345);
    Steam_Tick();
    LogCapture log;
    // The order matters: the log is compared as a whole, with the validation message for 8 first
    // and the general error for 2 second.
    for (int32_t code : {8, 2}) {
        UserStatsStored_t stored{};
        // Matches the id given to Start, so the result belongs to the running game.
        stored.m_nGameID = 12345;
        stored.m_eResult = code;
        double_.Post(stored);
    }
    // Posting only queues the results; they are delivered here, in the order they were posted.
    Steam_Tick();
    EXPECT_EQ(log.Text(), "StoreStats - some failed to validate\nError storing stats\n");
    // This builtin gives scripts no result, so its value stays undefined even while Steam runs.
    EXPECT_EQ(Call("steam_reset_all_stats_achievements").Kind(), KIND_UNDEFINED);
}

// Cloud files, sharing and publishing.

}  // namespace steam_builtins_test
