// Open files: binary and text handles and the older-style file, on a scratch game
// folder and save area.
#include "data/file/open_file.h"

#include "core/save_area.h"
#include "support/file_test_support.h"

namespace open_file_test {

using namespace filetest;

// Exercises three ways to work with files: numbered binary handles, numbered text handles, and the
// older-style calls that share a single open file and take no handle. Reads look in the save area
// first and then in the game folder, while writes end up in the save area only. Tests therefore
// close a file before comparing its stored bytes, since binary writes stay in memory until then.
// Failed calls show up in two places: misuse of handles in Errors(), which empties itself when
// read, and files that can't be opened in the log.
class OpenFileTest : public FileTest {};

TEST_F(OpenFileTest, TextReadSkipsTheByteOrderMarkAndBinaryReadKeepsIt) {
    WriteFile(game_ / "bom.txt",
              "\xEF\xBB\xBF"
              "abc");
    Value text = Call("file_text_open_read", {"bom.txt"});
    ASSERT_GE(text.Real(), 1);
    EXPECT_EQ(Call("file_text_read_string", {text.Real()}).Text(), "abc");
    Call("file_text_close", {text.Real()});

    Value bin = Call("file_bin_open", {"bom.txt", 0});
    ASSERT_GE(bin.Real(), 1);
    // 239 is 0xEF, the first byte of the mark, so the binary handle starts at the true beginning
    // of the file.
    EXPECT_EQ(Call("file_bin_read_byte", {bin.Real()}).Real(), 239);
    Call("file_bin_close", {bin.Real()});
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, TextWritesExpandLoneLineFeeds) {
    struct Case {
        // A line feed gains a carriage return only when none precedes it, so "a\r\nb" is not
        // doubled, and a carriage return on its own stays as it is.
        const char* written;
        const char* stored;
    } cases[] = {{"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\n", "\r\n"}, {"x\r", "x\r"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Opening for writing starts from an empty file, so every case can use the same name
        // without seeing the text of the one before.
        Value f = Call("file_text_open_write", {"out.txt"});
        ASSERT_GE(f.Real(), 1);
        Call("file_text_write_string", {f.Real(), c.written});
        Call("file_text_close", {f.Real()});
        EXPECT_EQ(ReadFile(save_ / "out.txt"), c.stored);
    }
    EXPECT_FALSE(fs::exists(game_ / "out.txt"));
}

// A name that can name no file ("." is the save area itself) is refused at the open,
// rather than answering a handle whose text is lost at the close.
TEST_F(OpenFileTest, NamesThatNameAFolderAreRefusedForWriting) {
    // The folder must really exist, so that "sub" is refused for being a folder and not for some
    // other reason.
    fs::create_directories(save_ / "sub");
    for (const char* name : {".", "..", "sub", "sub/", "sub/.", "sub/..", "./"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call("file_text_open_write", {name}).Real(), -1);
        EXPECT_EQ(Call("file_text_open_append", {name}).Real(), -1);
    }
    // A refused open must not have replaced or removed the folder.
    EXPECT_TRUE(fs::is_directory(save_ / "sub"));
    EXPECT_NE(Log().find("Failed to open file"), std::string::npos);
}

TEST_F(OpenFileTest, RealsAreWrittenInTheirTwoFormats) {
    Value f = Call("file_text_open_write", {"reals.txt"});
    Call("file_text_write_real", {f.Real(), 2.5});
    Call("file_text_write_real", {f.Real(), 1e20});
    Call("file_text_writeln", {f.Real()});
    Call("file_text_close", {f.Real()});
    // Each real is followed by one blank, which also remains before the line end. Large values
    // switch to exponent form.
    EXPECT_EQ(ReadFile(save_ / "reals.txt"), "2.5 1e+20 \r\n");

    Call("file_open_write", {"old.txt"});
    Call("file_write_real", {2.5});
    Call("file_writeln");
    Call("file_write_string", {"a\nb"});
    Call("file_close");
    // The older style pads to ten characters with four decimals: "2.5000" takes six, so four
    // blanks come first. Its text also has lone line feeds expanded.
    EXPECT_EQ(ReadFile(save_ / "old.txt"), "    2.5000\r\na\r\nb");
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, ReadStringStopsBeforeTheLineEndAndReadlnTakesIt) {
    // A walk through "x\r\ny": reading the string takes "x" and stops before the carriage return,
    // readln then takes and answers "\r\n", and the next read takes "y" and reaches the end. From
    // there on, reads answer an empty text and report nothing.
    WriteFile(game_ / "xy.txt", "x\r\ny");
    Value f = Call("file_text_open_read", {"xy.txt"});
    const double h = f.Real();
    EXPECT_EQ(Call("file_text_eoln", {h}).Real(), 0);
    EXPECT_EQ(Call("file_text_read_string", {h}).Text(), "x");
    EXPECT_EQ(Call("file_text_eoln", {h}).Real(), 1);
    EXPECT_EQ(Call("file_text_eof", {h}).Real(), 0);
    EXPECT_EQ(Call("file_text_readln", {h}).Text(), "\r\n");
    EXPECT_EQ(Call("file_text_read_string", {h}).Text(), "y");
    EXPECT_EQ(Call("file_text_eof", {h}).Real(), 1);
    EXPECT_EQ(Call("file_text_readln", {h}).Text(), "");  // at the very end
    EXPECT_EQ(Call("file_text_read_string", {h}).Text(), "");
    Call("file_text_close", {h});
}

TEST_F(OpenFileTest, ReadStringDropsBytes255AndReadRealReadsDecimalNumbers) {
    // The literal is split because a hex escape takes every hex digit after it, and "b" would be
    // read as part of \xFF.
    WriteFile(game_ / "n.txt", std::string("a\xFF"
                                           "b\n  -1.5e2 x 0x10 +7"));
    const double h = Call("file_text_open_read", {"n.txt"}).Real();
    EXPECT_EQ(Call("file_text_read_string", {h}).Text(), "ab");
    // The string read stopped before the line feed, so reading a real has to skip line ends as
    // well as blanks to get to -1.5e2.
    EXPECT_EQ(Call("file_text_read_real", {h}).Real(), -150);
    EXPECT_EQ(Call("file_text_read_real", {h}).Real(), 0);  // "x" is no number
    // The failed number read gave back what it had skipped: the blank before "x" is still there.
    EXPECT_EQ(Call("file_text_read_string", {h}).Text(), " x 0x10 +7");
    Call("file_text_close", {h});

    const double s = Call("file_text_open_from_string", {"0x10 +7 .5 5."}).Real();
    // Hexadecimal is not understood. The number ends at "x", and the rest stays for the next read.
    EXPECT_EQ(Call("file_text_read_real", {s}).Real(), 0);  // the 0 of 0x10
    EXPECT_EQ(Call("file_text_read_string", {s}).Text(), "x10 +7 .5 5.");
    Call("file_text_close", {s});
    // Three short forms of a number: a plus sign, no digits before the point, and no digits after
    // it.
    const double t = Call("file_text_open_from_string", {"+7 .5 5.\n"}).Real();
    EXPECT_EQ(Call("file_text_read_real", {t}).Real(), 7);
    EXPECT_EQ(Call("file_text_read_real", {t}).Real(), 0.5);
    EXPECT_EQ(Call("file_text_read_real", {t}).Real(), 5);
    // The line feed after "5." is still unread, so this is not the end yet.
    EXPECT_EQ(Call("file_text_eof", {t}).Real(), 0);
    Call("file_text_close", {t});
}

TEST_F(OpenFileTest, TheThirtySecondOpenFails) {
    WriteFile(game_ / "f.bin", "12");
    std::vector<double> handles;
    for (int i = 0; i < 31; ++i) {
        Value h = Call("file_bin_open", {"f.bin", 0});
        // Handles count from 1 and the lowest free slot is taken, so a full table gives 1 to 31.
        ASSERT_EQ(h.Real(), i + 1);
        handles.push_back(h.Real());
    }
    EXPECT_EQ(Call("file_bin_open", {"f.bin", 0}).Real(), -1);
    EXPECT_NE(Errors().find("Cannot open another file (maximum exceeded)."), std::string::npos);

    std::vector<double> texts;
    // Text handles have a table of their own: all 31 open although the binary table is full.
    for (int i = 0; i < 31; ++i) texts.push_back(Call("file_text_open_from_string", {"t"}).Real());
    EXPECT_EQ(texts.back(), 31);
    EXPECT_EQ(Call("file_text_open_read", {"f.bin"}).Real(), -1);
    EXPECT_NE(Errors().find("Cannot open another file (maximum exceeded)."), std::string::npos);

    // A closed slot is taken again.
    Call("file_bin_close", {5});
    EXPECT_EQ(Call("file_bin_open", {"f.bin", 0}).Real(), 5);
    // Handle 5 was closed and opened again, so every number in the list is open and closing them
    // reports nothing.
    for (double h : handles) Call("file_bin_close", {h});
    for (double t : texts) Call("file_text_close", {t});
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, BinaryWritesReachTheDiskOnClose) {
    // Mode 1 opens for writing. The folder "sub" doesn't exist yet and is made by the time the
    // file is stored.
    const double h = Call("file_bin_open", {"sub/three.bin", 1}).Real();
    ASSERT_GE(h, 1);
    // Only the low eight bits are kept: 258 is 256 + 2 and becomes 2, and -1 becomes 255.
    for (int b : {1, 258, -1}) Call("file_bin_write_byte", {h, b});
    EXPECT_EQ(Call("file_bin_size", {h}).Real(), 3);
    EXPECT_EQ(Call("file_bin_position", {h}).Real(), 3);
    EXPECT_FALSE(fs::exists(save_ / "sub" / "three.bin"));
    // A failed read answers 0, which is also a valid byte, so only the reported message tells the
    // two apart.
    EXPECT_EQ(Call("file_bin_read_byte", {h}).Real(), 0);
    EXPECT_NE(Errors().find("Error reading byte."), std::string::npos);
    Call("file_bin_close", {h});
    EXPECT_EQ(ReadFile(save_ / "sub" / "three.bin"), std::string("\x01\x02\xFF", 3));
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, BinaryReadsSeeksAndRewrites) {
    WriteFile(save_ / "ten.bin", "0123456789");
    // Mode 2 allows both reading and writing and keeps the present contents, with the position at
    // the start.
    const double h = Call("file_bin_open", {"ten.bin", 2}).Real();
    EXPECT_EQ(Call("file_bin_size", {h}).Real(), 10);
    Call("file_bin_seek", {h, 8});
    EXPECT_EQ(Call("file_bin_read_byte", {h}).Real(), '8');
    EXPECT_EQ(Call("file_bin_read_byte", {h}).Real(), '9');
    EXPECT_EQ(Call("file_bin_read_byte", {h}).Real(), 0);
    EXPECT_NE(Errors().find("Error reading byte."), std::string::npos);
    // A negative position is raised to 0, so the following write replaces the first byte.
    Call("file_bin_seek", {h, -4});
    EXPECT_EQ(Call("file_bin_position", {h}).Real(), 0);
    Call("file_bin_write_byte", {h, 'X'});
    Call("file_bin_seek", {h, 12});  // past the end: the gap is zero-filled
    Call("file_bin_write_byte", {h, 'Y'});
    Call("file_bin_close", {h});
    // The ten old bytes, two zeros at 10 and 11, and "Y" at 12 make 13. The length is given
    // because the text would otherwise end at the first zero.
    EXPECT_EQ(ReadFile(save_ / "ten.bin"), std::string("X123456789\0\0Y", 13));

    const double r = Call("file_bin_open", {"ten.bin", 2}).Real();
    // Rewriting empties the open file at once and leaves the handle usable for new bytes.
    Call("file_bin_rewrite", {r});
    EXPECT_EQ(Call("file_bin_size", {r}).Real(), 0);
    Call("file_bin_write_byte", {r, 'Z'});
    Call("file_bin_close", {r});
    EXPECT_EQ(ReadFile(save_ / "ten.bin"), "Z");

    // A read-only handle writes nothing, silently.
    const double ro = Call("file_bin_open", {"ten.bin", 0}).Real();
    Call("file_bin_write_byte", {ro, 'Q'});
    Call("file_bin_close", {ro});
    EXPECT_EQ(ReadFile(save_ / "ten.bin"), "Z");
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, SeekFromTheEndCountsBack) {
    LoadSaveFile* f = LoadSave_fopenMemory("0123456789", 10);
    // With origin 2 the offset is subtracted from the end, unlike in C's fseek: 4 gives 10 - 4 =
    // 6. Results are held between 0 and the size, so -3 gives 10 and 40 gives 0.
    EXPECT_EQ(LoadSave_fseek(f, 0, 2), 10);
    EXPECT_EQ(LoadSave_fseek(f, 4, 2), 6);
    EXPECT_EQ(LoadSave_fseek(f, -3, 2), 10);
    EXPECT_EQ(LoadSave_fseek(f, 40, 2), 0);
    EXPECT_EQ(LoadSave_fseek(f, 3, 7), 0);  // an unknown origin changes nothing
    // Origin 1 adds to the current position, which is still 0 here, and this proves that the
    // unknown origin moved nothing.
    EXPECT_EQ(LoadSave_fseek(f, 3, 1), 3);
    EXPECT_EQ(LoadSave_fseek(f, -9, 1), 0);
    LoadSave_fseek(f, 0, 2);
    EXPECT_EQ(LoadSave_fgetc(f), -1);
    // The failed read still moved the position from 10 to 11, and the end of file is reported
    // after it.
    EXPECT_EQ(LoadSave_ftell(f), 11);  // one past the end
    EXPECT_TRUE(LoadSave_feof(f));
    LoadSave_fclose(f);
}

TEST_F(OpenFileTest, HandleChecksReportTheirMessages) {
    struct Case {
        const char* builtin;
        double handle;
        const char* message;
    } cases[] = {
        {"file_bin_close", 3, "Trying to close unopened file."},
        {"file_bin_rewrite", 0, "Trying to rewrite unopened file."},
        {"file_bin_size", 32, "File is not opened."},
        {"file_bin_read_byte", -1, "File is not opened."},
        {"file_text_close", 0, "Trying to close text file that has not been opened."},
        {"file_text_close", 32, "Trying to close text file that has not been opened."},
        {"file_text_close", 7, ""},  // in range and never opened: nothing
        {"file_text_eof", 4, "File is not opened for reading."},
        {"file_text_read_string", 4, "File is not opened for reading."},
        {"file_text_writeln", 4, "File not opened for writing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Call(c.builtin, {c.handle});
        const std::string errors = Errors();
        // Searching for an empty message would succeed in whatever was reported, so the silent
        // case needs an exact comparison.
        if (c.message[0] == '\0')
            EXPECT_EQ(errors, "");
        else
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // A text open for writing is not readable and the other way round.
    const double w = Call("file_text_open_write", {"w.txt"}).Real();
    Call("file_text_readln", {w});
    EXPECT_NE(Errors().find("File is not opened for reading."), std::string::npos);
    const double r = Call("file_text_open_from_string", {"abc"}).Real();
    Call("file_text_write_string", {r, "x"});
    EXPECT_NE(Errors().find("File not opened for writing."), std::string::npos);
    Call("file_text_close", {w});
    Call("file_text_close", {r});
}

TEST_F(OpenFileTest, MissingFilesFailToOpenWithTheirLogLines) {
    EXPECT_EQ(Call("file_text_open_read", {"none.txt"}).Real(), -1);
    // The line names where the file was looked for first: the save folder.
    EXPECT_NE(Log().find(std::string("ERROR!!! :: Failed to open file: ") + LoadSave_GetSaveArea() +
                         "none.txt (not in the save folder nor the game folder)\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Call("file_bin_open", {"none.bin", 0}).Real(), -1);
    EXPECT_NE(Log().find("Error opening binary file none.bin\n"), std::string::npos);
    // A missing file is told only in the log and by the -1; it isn't reported as an error.
    EXPECT_EQ(Errors(), "");
}

TEST_F(OpenFileTest, AppendStartsFromTheGameFolderCopyAndWritesToTheSaveArea) {
    WriteFile(game_ / "log.txt", "one\r\n");
    const double h = Call("file_text_open_append", {"log.txt"}).Real();
    ASSERT_GE(h, 1);
    EXPECT_EQ(ReadFile(save_ / "log.txt"), "one\r\n");  // copied at once
    Call("file_text_write_string", {h, "two"});
    Call("file_text_writeln", {h});
    Call("file_text_close", {h});
    EXPECT_EQ(ReadFile(save_ / "log.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(ReadFile(game_ / "log.txt"), "one\r\n");

    // Reads now find the save area's copy first.
    const double r = Call("file_text_open_read", {"log.txt"}).Real();
    // The position is at the start of the line, so readln takes the whole of "one\r\n" and the
    // next read begins at "two".
    Call("file_text_readln", {r});
    EXPECT_EQ(Call("file_text_read_string", {r}).Text(), "two");
    Call("file_text_close", {r});
}

TEST_F(OpenFileTest, BinaryWritesToAGameFolderFileGoToTheSaveArea) {
    WriteFile(game_ / "data.bin", "abc");
    const double h = Call("file_bin_open", {"data.bin", 2}).Real();
    EXPECT_EQ(Call("file_bin_read_byte", {h}).Real(), 'a');
    // Reading and writing share one position: the read moved it to 1, so "B" replaces the second
    // byte.
    Call("file_bin_write_byte", {h, 'B'});
    Call("file_bin_close", {h});
    EXPECT_EQ(ReadFile(game_ / "data.bin"), "abc");
    EXPECT_EQ(ReadFile(save_ / "data.bin"), "aBc");

    const double r = Call("file_bin_open", {"data.bin", 0}).Real();  // now from the save area
    // Rewriting takes effect even on a handle opened with mode 0 and leaves the save area's copy
    // empty, whereas file_bin_write_byte does nothing on such a handle.
    Call("file_bin_rewrite", {r});
    Call("file_bin_close", {r});
    EXPECT_EQ(ReadFile(save_ / "data.bin"), "");
    EXPECT_EQ(ReadFile(game_ / "data.bin"), "abc");
}

TEST_F(OpenFileTest, TheOlderStyleFileReadsInTextMode) {
    WriteFile(game_ / "old.txt", "12.5 7\r\nline two\r\nlast");
    Call("file_open_read", {"old.txt"});
    EXPECT_EQ(Call("file_read_real").Real(), 12.5);
    EXPECT_EQ(Call("file_read_real").Real(), 7);
    // Text mode turns "\r\n" into "\n", where file_text_readln answers both bytes.
    EXPECT_EQ(Call("file_readln").Text(), "\n");
    EXPECT_EQ(Call("file_read_string").Text(), "line two");
    EXPECT_EQ(Call("file_eof").Real(), 0);
    // The string read before this also took its line end without answering it, so readln goes on
    // with the last line. With file_text_read_string the line end would still be waiting.
    EXPECT_EQ(Call("file_readln").Text(), "last");
    EXPECT_EQ(Call("file_eof").Real(), 1);  // the read hit the end
    Call("file_close");
    Call("file_read_string");
    EXPECT_NE(Errors().find("File not opened for reading."), std::string::npos);
    // Asking for the end without an open file has its own wording, with "is" in it, so the two
    // messages can't be checked with one text.
    Call("file_eof");
    EXPECT_NE(Errors().find("File is not opened for reading."), std::string::npos);

    // A missing file leaves the slot closed.
    Call("file_open_read", {"missing.txt"});
    Call("file_readln");
    EXPECT_NE(Errors().find("File not opened for reading."), std::string::npos);
}

TEST_F(OpenFileTest, TheOlderStyleFileWritesOnlyIntoTheSaveArea) {
    WriteFile(game_ / "a.txt", "start\r\n");
    Call("file_open_append", {"a.txt"});
    Call("file_write_string", {"more"});
    Call("file_close");
    // The game folder's text was carried over first, and the new text follows it in the save
    // area's copy.
    EXPECT_EQ(ReadFile(save_ / "a.txt"), "start\r\nmore");
    EXPECT_EQ(ReadFile(game_ / "a.txt"), "start\r\n");

    Call("file_open_write", {"b.txt"});
    EXPECT_TRUE(fs::exists(save_ / "b.txt"));  // emptied at once
    Call("file_open_read", {"a.txt"});         // closes b.txt, writing it back
    EXPECT_EQ(Call("file_read_string").Text(), "start");
    Call("file_close");

    Call("file_write_string", {"x"});
    EXPECT_NE(Errors().find("File not opened for writing."), std::string::npos);
}

TEST_F(OpenFileTest, ShutDownWritesBackEveryFileOpenForWriting) {
    // One file of each kind is left open, and an INI with a change, so that the shutdown alone has
    // to store them all.
    const double t = Call("file_text_open_write", {"t.txt"}).Real();
    Call("file_text_write_string", {t, "text"});
    const double b = Call("file_bin_open", {"b.bin", 1}).Real();
    Call("file_bin_write_byte", {b, 7});
    Call("file_open_write", {"o.txt"});
    Call("file_write_string", {"old"});
    Call("ini_open", {"s.ini"});
    Call("ini_write_real", {"a", "k", 1.5});
    File_CloseAll();
    EXPECT_EQ(ReadFile(save_ / "t.txt"), "text");
    EXPECT_EQ(ReadFile(save_ / "b.bin"), "\x07");
    EXPECT_EQ(ReadFile(save_ / "o.txt"), "old");
    EXPECT_EQ(ReadFile(save_ / "s.ini"), "[a]\r\nk=\"1.500000\"\r\n");
    // Everything is released: the slots open again from the first.
    EXPECT_EQ(Call("file_text_open_from_string", {""}).Real(), 1);
    Call("file_text_close", {1});
    EXPECT_EQ(Errors(), "");
}

}  // namespace open_file_test
