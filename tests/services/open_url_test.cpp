#include "services/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/console.h"
#include "core/save_area.h"
#include "data/file/desktop_opener.h"
#include "data/file/file_system.h"
#include "support/error_capture.h"

namespace open_url_test {

namespace fs = std::filesystem;

// A scratch folder holding a stand-in "xdg-open" first on PATH, which writes its
// argument count and each argument in brackets to a file; the folder is also the
// current folder, the game folder and (below xdg/) the save area's root.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmor_open_url_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = fs::path(tmpl);
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        out_ = root_ / "launched.txt";
        {
            std::ofstream script(bin_ / "xdg-open");
            script << "#!/bin/sh\n"
                   << "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '"
                   << out_.string() << ".part'\n"
                   << "mv '" << out_.string() << ".part' '" << out_.string() << "'\n";
        }
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1);
        oldCwd_ = fs::current_path();
        fs::current_path(root_);
        const char* xdg = std::getenv("XDG_DATA_HOME");
        hadXdg_ = xdg != nullptr;
        if (hadXdg_) oldXdg_ = xdg;
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder((root_ / "game").c_str());
        LoadSave_SetWorkingFolder("");
        LoadSave_SetGameName("Quasivex");
        fs::create_directories(root_ / "game");
        oldLog_ = LogConsole;
        LogConsole = &log_;
        Opener_AllowNextLaunch();
    }
    void TearDown() override {
        LogConsole = oldLog_;
        ::setenv("PATH", oldPath_.c_str(), 1);
        if (hadXdg_)
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // What the stand-in received, waiting (bounded) for it to finish; "" if it never ran.
    std::string Launched() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(out_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string LogText() const { return log_.Text() != nullptr ? log_.Text() : ""; }

    fs::path root_, bin_, out_, oldCwd_;
    std::string oldPath_, oldXdg_;
    bool hadXdg_ = false;
    TErrStreamConsole log_;
    tagIConsole* oldLog_ = nullptr;
};

TEST_F(OpenUrlTest, AHostileUrlArrivesAsOneArgumentAndRunsNothing) {
    ErrorCapture errors;
    const std::string url = "https://example.com/a b?q=\"quoted\"&r='single'&s=$(touch x)&t=`touch x`;touch x";
    EXPECT_EQ(OpenURL(url.c_str()), 0);
    EXPECT_EQ(Launched(), "1\n[" + url + "]\n");
    EXPECT_FALSE(fs::exists(root_ / "x"));
    EXPECT_FALSE(fs::exists(oldCwd_ / "x"));
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(OpenUrlTest, UrlsAndNamesBeginningWithADashAreRefused) {
    ErrorCapture errors;
    EXPECT_EQ(OpenURL("--help"), 1);
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    EXPECT_NE(LogText().find("OpenURL: refused a URL beginning with '-'."), std::string::npos);
    EXPECT_EQ(URL_Open("-x:y"), 1);
    errors.Take();
    // A name without a scheme is a file name: refused before any look-up.
    std::ofstream(root_ / "game" / "-rf") << "x";
    EXPECT_EQ(URL_Open("-rf"), 0);
    EXPECT_NE(errors.Take().find("may not begin with '-'"), std::string::npos);
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(OpenUrlTest, ControlCharactersAndAMissingLauncherFail) {
    ErrorCapture errors;
    EXPECT_EQ(OpenURL("https://a/\nb"), 1);
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    fs::remove(bin_ / "xdg-open");
    ::setenv("PATH", bin_.c_str(), 1);
    EXPECT_EQ(OpenURL("https://example.com/"), 1);
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    EXPECT_NE(LogText().find("OpenURL: could not start xdg-open."), std::string::npos);
}

TEST_F(OpenUrlTest, ASaveAreaFileOpensAsAFileUrlBeforeTheGameFolderCopy) {
    ErrorCapture errors;
    ASSERT_TRUE(LoadSave_WriteSaveFile("my page#1.html", "x", 1));
    std::ofstream(root_ / "game" / "my page#1.html") << "y";
    EXPECT_EQ(URL_Open("my page#1.html"), 0);
    EXPECT_EQ(Launched(), "1\n[file://" + (root_ / "xdg" / "Quasivex").string() + "/my%20page%231.html]\n");
    fs::remove(out_);
    Opener_AllowNextLaunch();
    std::ofstream(root_ / "game" / "readme.txt") << "z";
    EXPECT_EQ(URL_Open("readme.txt"), 0);
    EXPECT_EQ(Launched(), "1\n[file://" + (root_ / "game").string() + "/readme.txt]\n");
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(OpenUrlTest, MissingFilesAndFileUrlsAreRefused) {
    ErrorCapture errors;
    EXPECT_EQ(URL_Open("nothing.html"), 0);
    EXPECT_NE(errors.Take().find("Protocol missing from URL."), std::string::npos);
    EXPECT_EQ(URL_Open("C:/windows/nothing.html"), 0);
    EXPECT_NE(errors.Take().find("Protocol missing from URL."), std::string::npos);
    EXPECT_EQ(URL_Open("FILE:///etc/passwd"), 0);
    EXPECT_NE(errors.Take().find("file URI protocol not support."), std::string::npos);
    EXPECT_FALSE(fs::exists(out_));
}

// A file URL in any spelling the launcher would read as one, and text that is no
// URL at all, never reach it.
TEST_F(OpenUrlTest, FileUrlsInAnySpellingAndLocalPathsAreRefused) {
    ErrorCapture errors;
    for (const char* url : {"file:\\\\\\etc\\passwd", "file:\\etc\\passwd", "FiLe:/etc/passwd", "file:etc/passwd",
                            "file:////etc/passwd", "file://localhost/etc/passwd"}) {
        EXPECT_EQ(URL_Open(url), 0) << url;
        EXPECT_NE(errors.Take().find("file URI protocol not support."), std::string::npos) << url;
    }
    for (const char* text : {"/etc/passwd:1", "./run.sh?a=b:c", "~/x:y", " https://example.com/", "1http://x/"}) {
        EXPECT_EQ(URL_Open(text), 1) << text;
        EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos) << text;
    }
    // The launcher's own door checks the converted text too.
    EXPECT_EQ(OpenURL("file:\\\\\\etc\\passwd"), 1);
    EXPECT_NE(LogText().find("OpenURL: refused a file URL."), std::string::npos);
    EXPECT_EQ(OpenURL("/etc/passwd"), 1);
    EXPECT_NE(LogText().find("OpenURL: refused a text that is not a URL."), std::string::npos);
    errors.Take();
    EXPECT_FALSE(fs::exists(out_));
}

// Schemes other than http, https and mailto reach handlers of every kind (scripts,
// remote shells, programs registered for a scheme): refused with a line, result 1.
TEST_F(OpenUrlTest, OnlyHttpHttpsAndMailtoReachTheLauncher) {
    ErrorCapture errors;
    struct Case {
        const char* url;
        const char* scheme;
    };
    const Case refused[] = {
        {"javascript:alert(1)", "javascript"},
        {"JavaScript:alert(1)", "JavaScript"},
        {"ssh://host", "ssh"},
        {"x-scheme-handler:foo", "x-scheme-handler"},
        {"vbscript:msgbox", "vbscript"},
        {"data:text/html,hi", "data"},
        {"ftp://host/", "ftp"},
        {"smb://host/share", "smb"},
        {"steam://run/1", "steam"},
        {"httpx://host", "httpx"},
        {"http+unix://x", "http+unix"},
        {"mailto2:a@b", "mailto2"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(URL_Open(c.url), 1) << c.url;
        EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos) << c.url;
        EXPECT_NE(LogText().find(std::string("OpenURL: refused the scheme \"") + c.scheme + "\""), std::string::npos)
            << c.url;
    }
    EXPECT_FALSE(fs::exists(out_));
    // Letter case does not matter for the three that open.
    for (const char* url : {"HTTP://example.com/", "Https://example.com/", "MailTo:a@example.com"}) {
        fs::remove(out_);
        Opener_AllowNextLaunch();
        EXPECT_EQ(URL_Open(url), 0) << url;
        EXPECT_EQ(Launched(), std::string("1\n[") + url + "]\n");
    }
    EXPECT_EQ(errors.Text(), "");
}

TEST(OpenUrlSchemeTest, SchemesAndDrives) {
    EXPECT_EQ(Opener_SchemeLength("https://x"), 5u);
    EXPECT_EQ(Opener_SchemeLength("svn+ssh://x"), 7u);
    EXPECT_EQ(Opener_SchemeLength("mailto:a@b"), 6u);
    EXPECT_EQ(Opener_SchemeLength("C:/x"), 0u);
    EXPECT_EQ(Opener_SchemeLength("a b:c"), 0u);
    EXPECT_EQ(Opener_SchemeLength(""), 0u);
    EXPECT_TRUE(Opener_IsFileUrl("FILE:x"));
    EXPECT_FALSE(Opener_IsFileUrl("files:x"));
}

TEST_F(OpenUrlTest, MailtoAndHttpsReachTheLauncherWithTheSlashRules) {
    EXPECT_EQ(URL_Open("mailto:someone@example.com?subject=Hi there"), 0);
    EXPECT_EQ(Launched(), "1\n[mailto:someone@example.com?subject=Hi there]\n");
    fs::remove(out_);
    Opener_AllowNextLaunch();
    EXPECT_EQ(URL_Open("https://example.com//a\\b"), 0);
    EXPECT_EQ(Launched(), "1\n[https://example.com/a/b]\n");
}

// A mail link keeps only to, cc, bcc, subject and body, in their order, whatever
// the case or percent-encoding of their names; every other field (mail programs
// attach the file an "attach" names) is dropped with one line naming it.
TEST_F(OpenUrlTest, MailLinksPassOnlyAddressesSubjectAndBody) {
    struct Case {
        const char* url;
        const char* launched;
        const char* dropped;  // the names in the line, or null for no line
    };
    const Case cases[] = {
        {"mailto:a@example.invalid?attach=/etc/passwd", "mailto:a@example.invalid", "attach"},
        {"mailto:a@example.invalid?subject=x&attachment=file:///etc/shadow", "mailto:a@example.invalid?subject=x",
         "attachment"},
        {"MAILTO:?ATTACH=%2Froot%2F.ssh%2Fid_rsa", "MAILTO:", "ATTACH"},
        {"mailto:a@example.invalid?%61ttach=/etc/hostname", "mailto:a@example.invalid", "%61ttach"},
        {"mailto:a@example.invalid?body=hi&Attach=~/.bash_history", "mailto:a@example.invalid?body=hi", "Attach"},
        {"mailto:a@b.invalid?to=c@d.invalid&CC=e@f.invalid&x-attach=1&bcc=g@h.invalid&Subject=Hi%20there&"
         "%62ody=text&%41TTACH=/etc/passwd&in-reply-to=<x>",
         "mailto:a@b.invalid?to=c@d.invalid&CC=e@f.invalid&bcc=g@h.invalid&Subject=Hi%20there&%62ody=text",
         "x-attach, %41TTACH, in-reply-to"},
        {"mailto:a@b.invalid?subject=x&&body=y&", "mailto:a@b.invalid?subject=x&body=y", nullptr},
        {"mailto:a@b.invalid?subject=%2561ttach", "mailto:a@b.invalid?subject=%2561ttach", nullptr},
        {"mailto:a@b.invalid?%2561ttach=/etc/passwd", "mailto:a@b.invalid", "%2561ttach"},
        {"mailto:a@b.invalid", "mailto:a@b.invalid", nullptr},
    };
    ErrorCapture errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fs::remove(out_);
        Opener_AllowNextLaunch();
        const size_t logBefore = LogText().size();
        EXPECT_EQ(URL_Open(c.url), 0);
        EXPECT_EQ(Launched(), std::string("1\n[") + c.launched + "]\n");
        const std::string log = LogText().substr(logBefore);
        if (c.dropped == nullptr) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(log, std::string("OpenURL: dropped the mail link's fields ") + c.dropped +
                               " (only to, cc, bcc, subject and body pass).\n");
        }
    }
    EXPECT_EQ(errors.Text(), "");
}

// Bidirectional and C1 controls make a link show another name than its own: such
// a URL is refused (1, with a line) as written, percent-encoded or as a lone byte.
TEST_F(OpenUrlTest, BidirectionalAndC1ControlsAreRefused) {
    const char* refused[] = {
        "https://example.com/\xE2\x80\xAEtxt.exe",        // U+202E right-to-left override
        "https://example.com/\xE2\x80\xAA",               // U+202A
        "https://example.com/\xE2\x81\xA6x\xE2\x81\xA9",  // U+2066 .. U+2069 isolates
        "https://example.com/\xE2\x80\x8E",               // U+200E left-to-right mark
        "https://example.com/\xE2\x80\x8F",               // U+200F
        "https://example.com/\xD8\x9C",                   // U+061C Arabic letter mark
        "https://example.com/\xC2\x85",                   // U+0085 next line
        "https://example.com/\xC2\x80",                   // U+0080
        "https://example.com/\xC2\x9F",                   // U+009F
        "https://example.com/\x85",                       // a lone byte read as U+0085
        "mailto:a@b.invalid?subject=%E2%80%AEfdp.exe",    // percent-encoded override
        "mailto:a@b.invalid?subject=%C2%85",
    };
    ErrorCapture errors;
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        Opener_AllowNextLaunch();
        EXPECT_EQ(URL_Open(url), 1);
        EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    }
    EXPECT_NE(LogText().find("OpenURL: refused a URL holding bidirectional or C1 control characters."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(out_));
    // Letters of other scripts, and neighbours of the controls, still open.
    for (const char* url : {"https://example.com/\xC2\xA0\xC3\xA9", "https://example.com/\xE2\x80\x94\xE2\x80\xB0",
                            "https://example.com/\xD8\x9B", "https://example.com/%E2%80%94"}) {
        SCOPED_TRACE(url);
        fs::remove(out_);
        Opener_AllowNextLaunch();
        EXPECT_EQ(URL_Open(url), 0);
        EXPECT_EQ(Launched(), std::string("1\n[") + url + "]\n");
    }
    EXPECT_EQ(errors.Text(), "");
}

// The characters that show as nothing or break a shown address (U+200B-200D,
// U+2060, U+FEFF, U+2028, U+2029) are refused as the controls are, as written or
// percent-encoded; their neighbours still open.
TEST_F(OpenUrlTest, InvisibleAndLineBreakingCharactersAreRefused) {
    const char* refused[] = {
        "https://example.com/a\xE2\x80\x8B"
        "b",                                  // U+200B zero width space
        "https://example.com/a\xE2\x80\x8C",  // U+200C
        "https://example.com/a\xE2\x80\x8D",  // U+200D
        "https://example.com/a\xE2\x81\xA0",  // U+2060 word joiner
        "https://example.com/\xEF\xBB\xBF"
        "a",  // U+FEFF
        "https://example.com/a\xE2\x80\xA8"
        "b",  // U+2028 line separator
        "https://example.com/a\xE2\x80\xA9"
        "b",  // U+2029 paragraph separator
        "https://example.com/a%E2%80%8Bb",
        "mailto:a@b.invalid?subject=%E2%80%A8x",
        "mailto:a@b.invalid?body=%ef%bb%bf",
    };
    ErrorCapture errors;
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        Opener_AllowNextLaunch();
        EXPECT_EQ(URL_Open(url), 1);
        EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    }
    EXPECT_NE(LogText().find("OpenURL: refused a URL holding invisible or line-breaking characters.\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(out_));
    for (const char* url : {"https://example.com/\xE2\x80\x8A", "https://example.com/\xE2\x80\xAF",
                            "https://example.com/\xE2\x81\xA1", "https://example.com/\xEF\xBB\xBE"}) {
        SCOPED_TRACE(url);
        fs::remove(out_);
        Opener_AllowNextLaunch();
        EXPECT_EQ(URL_Open(url), 0);
        EXPECT_EQ(Launched(), std::string("1\n[") + url + "]\n");
    }
    EXPECT_EQ(errors.Text(), "");
}

// execute_shell's and the webpage action's road: a URL is checked as url_open
// checks it (a file URL refused as url_open refuses it, a mail link cleaned), a
// plain path goes to the opener as it is, and the one limit counts both roads.
TEST_F(OpenUrlTest, TheShellsRoadChecksUrlsAsUrlOpenDoesAndSharesItsLimit) {
    ErrorCapture errors;
    EXPECT_FALSE(Shell_Execute("file:///etc/passwd", nullptr, nullptr));
    EXPECT_NE(errors.Take().find("file URI protocol not support."), std::string::npos);
    EXPECT_FALSE(Shell_Execute("FILE:\\\\\\etc\\shadow", nullptr, nullptr));
    EXPECT_NE(errors.Take().find("file URI protocol not support."), std::string::npos);
    EXPECT_FALSE(Shell_Execute("ssh://evil.invalid/", nullptr, nullptr));
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    EXPECT_NE(LogText().find("OpenURL: refused the scheme \"ssh\" (only http, https and mailto open).\n"),
              std::string::npos);
    EXPECT_FALSE(Shell_Execute("https://example.com/\xE2\x80\xAEtxt.exe", nullptr, nullptr));
    EXPECT_FALSE(Shell_Execute("https://example.com/\xE2\x80\xA8", nullptr, nullptr));
    EXPECT_FALSE(Shell_Execute("-x", nullptr, nullptr));
    EXPECT_FALSE(Shell_Execute("", nullptr, nullptr));
    errors.Take();
    EXPECT_FALSE(fs::exists(out_));

    EXPECT_TRUE(Shell_Execute("mailto:a@example.invalid?attach=/etc/passwd", nullptr, nullptr));
    EXPECT_EQ(Launched(), "1\n[mailto:a@example.invalid]\n");
    // Right after it, neither road gets a turn.
    fs::remove(out_);
    EXPECT_EQ(URL_Open("https://example.com/"), 1);
    EXPECT_FALSE(Shell_Execute("notes.txt", nullptr, nullptr));
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    // A plain path (a drive letter is one) opens as it is, from the folder given.
    Opener_AllowNextLaunch();
    std::ofstream(root_ / "game" / "notes.txt") << "x";
    EXPECT_TRUE(Shell_Execute("notes.txt", nullptr, (root_ / "game").c_str()));
    EXPECT_EQ(Launched(), "1\n[notes.txt]\n");
    fs::remove(out_);
    Opener_AllowNextLaunch();
    EXPECT_TRUE(Shell_Execute("C:\\x\\y.txt", nullptr, nullptr));
    EXPECT_EQ(Launched(), "1\n[C:\\x\\y.txt]\n");
    EXPECT_EQ(errors.Text(), "");
}

// A flood of calls starts one launcher: the others within the second are refused
// with a line and 1; once the second has passed, the next opens.
TEST_F(OpenUrlTest, OneLauncherStartsASecond) {
    ErrorCapture errors;
    const auto began = std::chrono::steady_clock::now();
    int opened = 0;
    for (int i = 0; i < 100; ++i) opened += URL_Open(("https://example.com/" + std::to_string(i)).c_str()) == 0;
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Launched(), "1\n[https://example.com/0]\n");
    EXPECT_NE(LogText().find("OpenURL: refused, a URL was opened less than a second ago"), std::string::npos);
    EXPECT_NE(errors.Take().find("Could not launch openUrl"), std::string::npos);
    if (took < std::chrono::milliseconds(900)) {
        // Bounded: the second passes on any machine well within it.
        fs::remove(out_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int32_t result = 1;
        while (result != 0 && std::chrono::steady_clock::now() < end) {
            errors.Take();
            result = URL_Open("https://example.com/later");
            if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(result, 0);
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
        EXPECT_EQ(Launched(), "1\n[https://example.com/later]\n");
    }
}

TEST(OpenUrlNormaliseTest, SlashRules) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://example.com/a//b///c", "https://example.com/a/b/c"},
        {"http:\\\\host\\path\\file", "http://host/path/file"},
        {"//lead", "/lead"},
        {"file:///home/me/a%20b", "file:///home/me/a%20b"},
        {"FILE:////x", "FILE:///x"},
        {"https://a/?next=https://b//c", "https://a/?next=https://b/c"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[256];
        Opener_Normalise(out, sizeof out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

}  // namespace open_url_test
