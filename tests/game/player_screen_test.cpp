// Quasivex as a player sees it: the real program, with no switches, on an X server
// of its own (Xvfb, no window manager) at several display sizes, driven by key
// presses that the X server delivers (xdotool) from the loading screen through the
// intro to the title. Every screen is checked on the root window's pixels (what the
// X server shows), never on the program's own back buffer: the 400 x 240 picture
// scaled as the game's display scaling computes it (recomputed here from the
// display's size), centred, black around it (the screen shader's faint scan lines
// aside), nothing cut. The waits are on what the screen shows, each bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game_assets.h"
#include "render/image/png_write.h"
#include "support/sanitizer.h"
#include "support/temp_path.h"

// Last: the X headers define short names (None, Bool, Status) as macros. The file
// is compiled on its own, outside the test program's unity batches.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace player_screen_tests {

namespace fs = std::filesystem;

// ---- the root window's pixels ----

struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t At(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    int32_t Brightest(int32_t x, int32_t y) const {
        const uint32_t c = At(x, y);
        return static_cast<int32_t>(std::max({c >> 16, (c >> 8) & 0xFFu, c & 0xFFu}));
    }
    // Part of the game's picture: brighter than any bar or scan line.
    bool Lit(int32_t x, int32_t y) const { return Brightest(x, y) > 24; }
    // Black, or the screen shader's scan line over black (0x10 at alpha 0x60: 6).
    bool Dark(int32_t x, int32_t y) const { return Brightest(x, y) <= 8; }
    bool ScanLine(int32_t x, int32_t y) const { return Brightest(x, y) >= 3 && Brightest(x, y) <= 8; }
};

void SavePng(const Shot& shot, const std::string& path) {
    std::vector<uint8_t> rgba(static_cast<size_t>(shot.width) * shot.height * 4);
    for (size_t i = 0; i < shot.rgb.size(); ++i) {
        rgba[i * 4] = static_cast<uint8_t>(shot.rgb[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(shot.rgb[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(shot.rgb[i]);
        rgba[i * 4 + 3] = 255;
    }
    std::vector<uint8_t> png;
    if (!PNG_Encode(rgba.data(), shot.width, shot.height, png)) return;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Where a window stands on the screen, as the X server has it.
struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    std::string Text() const {
        return std::to_string(width) + "x" + std::to_string(height) + " at (" + std::to_string(x) + ", " +
               std::to_string(y) + ")";
    }
};

// An X server of its own (it picks a free display itself), and a connection to it.
class XServer {
public:
    XServer(int32_t width, int32_t height, const std::string& log) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::FILE* err = std::freopen(log.c_str(), "w", stderr);
            (void)err;
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
    }
    ~XServer() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return display_ != nullptr; }
    const std::string& Name() const { return name_; }

    Shot Take() const {
        Shot shot;
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, root, &attributes);
        XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height);
        for (int32_t y = 0; y < shot.height; ++y) {
            for (int32_t x = 0; x < shot.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                shot.rgb[static_cast<size_t>(y) * shot.width + x] = static_cast<uint32_t>(pixel & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        return shot;
    }

    // The client area of the top-level window named `title`; false when there is none.
    bool WindowRect(const std::string& title, Rect* rect) const {
        const Window root = DefaultRootWindow(display_);
        Window treeRoot = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, root, &treeRoot, &parent, &children, &count) == 0) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                found = title == name;
                if (found) {
                    XWindowAttributes a;
                    XGetWindowAttributes(display_, children[i], &a);
                    Window child = 0;
                    XTranslateCoordinates(display_, children[i], root, 0, 0, &rect->x, &rect->y, &child);
                    rect->width = a.width;
                    rect->height = a.height;
                }
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// ---- the game ----

// The program started as a player starts it: no switches but its log files.
class Game {
public:
    Game(const std::string& folder, const std::string& display) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            ::setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);
            std::FILE* out = std::freopen("out.txt", "w", stdout);
            std::FILE* err = std::freopen("err.txt", "w", stderr);
            (void)out, (void)err;
            ::execl(VELMOR_QUASIVEX_PROGRAM, VELMOR_QUASIVEX_PROGRAM, "-output", "run.log", "-eventtrace", "trace.txt",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Game() { Stop(); }
    bool Running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    // Ends it as closing the window does; its status (143 for the signal's clean end).
    int Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// A key press and release as the X server delivers it, to the game's window (given
// the focus first: there is no window manager to give it).
void PressKey(const XServer& x, const std::string& key) {
    const std::string command =
        "DISPLAY=" + x.Name() +
        " xdotool search --name '^Quasivex$' windowfocus > /dev/null 2>&1; DISPLAY=" + x.Name() + " xdotool key " + key;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether the event trace shows the object's Create event.
bool Created(const std::string& folder, int32_t object) {
    std::ifstream trace(folder + "/trace.txt");
    const std::string mark = " " + std::to_string(object) + " 0 0 ";
    for (std::string line; std::getline(trace, line);) {
        if (line.find(mark) != std::string::npos) return true;
    }
    return false;
}

// ---- what the screen must show ----

// The picture's place for a full-screen display of W x H: the application surface
// is the base size times the largest whole factor that fits (at most 3); it is
// shown at that factor, pixel-perfect, or at the largest fractional factor that
// fits, and centred.
Rect PictureOn(int32_t w, int32_t h, bool pixelPerfect) {
    const double sx = w / 400.0, sy = h / 240.0;
    const double factor = std::min({std::floor(sx), std::floor(sy), 3.0});
    const double shown = pixelPerfect ? factor : std::min(sx, sy);
    const double pw = 400 * shown, ph = 240 * shown;
    return Rect{static_cast<int32_t>(std::lround(w * 0.5 - pw * 0.5)),
                static_cast<int32_t>(std::lround(h * 0.5 - ph * 0.5)), static_cast<int32_t>(std::lround(pw)),
                static_cast<int32_t>(std::lround(ph))};
}

// A check of one screenful: empty when it holds, else what is wrong.
using Check = std::function<std::string(const Shot&)>;

bool Inside(const Rect& r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

std::string At(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Everything outside the picture is dark (every third pixel of every row).
std::string DarkAround(const Shot& s, const Rect& picture) {
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = y % 3; x < s.width; x += 3) {
            if (!Inside(picture, x, y) && !s.Dark(x, y)) return "lit outside the picture at " + At(x, y);
        }
    }
    return "";
}

// The picture fills its place: lit one pixel inside each corner and at its centre
// (on rows no scan line crosses), dark one pixel outside each edge that has a bar.
Check WholePicture(const Rect& r) {
    return [r](const Shot& s) -> std::string {
        auto row = [](int32_t y) { return y % 3 == 0 ? y + 1 : y; };
        const int32_t left = r.x + 1, right = r.x + r.width - 2, top = row(r.y + 1), bottom = r.y + r.height - 2;
        const int32_t bottomRow = bottom % 3 == 0 ? bottom - 1 : bottom;
        for (auto [x, y] : {std::pair{left, top},
                            {right, top},
                            {left, bottomRow},
                            {right, bottomRow},
                            {r.x + r.width / 2, row(r.y + r.height / 2)}}) {
            if (!s.Lit(x, y)) return "the picture is not at " + At(x, y);
        }
        const int32_t midY = row(r.y + r.height / 2), midX = r.x + r.width / 2;
        if (r.x > 0 && !s.Dark(r.x - 1, midY)) return "no bar at " + At(r.x - 1, midY);
        if (r.x + r.width < s.width && !s.Dark(r.x + r.width, midY)) return "no bar at " + At(r.x + r.width, midY);
        if (r.y > 0 && !s.Dark(midX, row(r.y - 2))) return "no bar at " + At(midX, row(r.y - 2));
        if (r.y + r.height < s.height && !s.Dark(midX, row(r.y + r.height)))
            return "no bar at " + At(midX, row(r.y + r.height));
        return DarkAround(s, r);
    };
}

// Something of the game is drawn, and all of it lies in the picture's place.
Check DrawnWithin(const Rect& r) {
    return [r](const Shot& s) -> std::string {
        int32_t lit = 0;
        for (int32_t y = r.y; y < r.y + r.height; y += 2) {
            for (int32_t x = r.x; x < r.x + r.width; x += 2) lit += s.Lit(x, y) ? 1 : 0;
        }
        if (lit < 20) return "nothing of the game is drawn in " + r.Text();
        return DarkAround(s, r);
    };
}

// The screen shader's lines (every third row) cross the bars to the screen's four
// edges: at the left and right edges on the top and bottom rows of lines, and
// across the top and bottom bars.
std::string LinesReachTheEdges(const Shot& s) {
    const int32_t lastLine = (s.height - 1) / 3 * 3;
    for (auto [x, y] : {std::pair{0, 0},
                        {s.width - 1, 0},
                        {0, lastLine},
                        {s.width - 1, lastLine},
                        {s.width / 2, 0},
                        {s.width / 2, lastLine}}) {
        if (!s.ScanLine(x, y)) return "no scan line at " + At(x, y);
        if (!s.Dark(x, y + (y == 0 ? 1 : -1)) || s.ScanLine(x, y + (y == 0 ? 1 : -1)))
            return "not black between the lines near " + At(x, y);
    }
    return "";
}

// Waits (bounded) until the screen passes `check`; answers the last finding ("" once
// it passed). The shot kept is the last one taken.
std::string WaitForScreen(const XServer& x, Game& game, const Check& check, Shot* shot, int32_t seconds = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string finding = "no screen taken";
    while (std::chrono::steady_clock::now() < end) {
        *shot = x.Take();
        finding = shot->width > 0 ? check(*shot) : "the screen cannot be read";
        if (finding.empty()) return finding;
        if (!game.Running()) return "the game ended: " + finding;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return finding;
}

bool WaitFor(Game& game, const std::function<bool()>& condition, int32_t seconds = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        if (!game.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A display size, and whether the intro's own screen is checked too (it takes the
// intro's first seconds; at the largest size, where the program's software
// rendering is slowest, the intro is skipped at once).
struct Display {
    int32_t width, height;
    bool intro;
};
void PrintTo(const Display& d, std::ostream* out) { *out << d.width << "x" << d.height; }

class PlayerScreen : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0) {
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        }
        const Display& d = GetParam();
        folder_ = ProcessTempPath("player_screen_" + std::to_string(d.width) + "x" + std::to_string(d.height));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The screens stay for a look when something failed (their paths are in the
        // failure messages), or always with VELMOR_KEEP_SCREENS set.
        if (!HasFailure() && !folder_.empty() && std::getenv("VELMOR_KEEP_SCREENS") == nullptr) fs::remove_all(folder_);
    }
    // Checks the screen once it passes or the wait ends; the shot is kept as
    // <name>.png in the test's folder.
    void Expect(const XServer& x, Game& game, const std::string& name, const Check& check) {
        Shot shot;
        const std::string finding = WaitForScreen(x, game, check, &shot);
        const std::string path = folder_ + "/" + name + ".png";
        if (!finding.empty() || std::getenv("VELMOR_KEEP_SCREENS") != nullptr) SavePng(shot, path);
        EXPECT_EQ(finding, "") << name << ": " << path << "\n" << Log();
    }
    std::string Log() const {
        std::ifstream in(folder_ + "/run.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string folder_;
};

// From the loading screen through the intro (skipped with Enter) to the title,
// pixel-perfect (a fresh save's setting): the picture lies where the display
// scaling puts it on each screen, and the screen shader's lines (on in a fresh
// save) reach the screen's four edges. Then "1" makes an 800 x 480 window, centred
// on the display (no window manager places it), with the picture at its corner;
// "1" again covers the display with the full-screen picture; "2" fits the picture
// to the display.
TEST_P(PlayerScreen, ThePictureIsWholeAndCentredFromTheLoadingScreenToTheTitleAndBack) {
    // Plain copies, not a structured binding: the waits' lambdas capture them.
    const int32_t w = GetParam().width, h = GetParam().height;
    const bool intro = GetParam().intro;
    XServer x(w, h, folder_ + "/xvfb.log");
    ASSERT_TRUE(x.Ready()) << "no X server";
    Game game(folder_, x.Name());
    const Rect perfect = PictureOn(w, h, true), fitted = PictureOn(w, h, false);
    const Check perfectWithLines = [&](const Shot& s) {
        const std::string whole = WholePicture(perfect)(s);
        return whole.empty() ? LinesReachTheEdges(s) : whole;
    };

    Expect(x, game, "loading", DrawnWithin(perfect));
    ASSERT_TRUE(WaitFor(game, [&] { return Created(folder_, game::obj::intro_controller); })) << Log();
    if (intro) Expect(x, game, "intro", DrawnWithin(perfect));
    PressKey(x, "Return");
    ASSERT_TRUE(WaitFor(game, [&] { return Created(folder_, game::obj::title_controller); })) << Log();
    Expect(x, game, "title", perfectWithLines);
    Rect window;
    EXPECT_TRUE(x.WindowRect("Quasivex", &window));
    EXPECT_EQ(window, (Rect{0, 0, w, h})) << window.Text();

    PressKey(x, "1");
    const Rect windowed{(w - 800) / 2, (h - 480) / 2, 800, 480};
    EXPECT_TRUE(WaitFor(game, [&] { return x.WindowRect("Quasivex", &window) && window == windowed; }))
        << window.Text();
    Expect(x, game, "windowed", WholePicture(windowed));

    PressKey(x, "1");
    EXPECT_TRUE(WaitFor(game, [&] {
        return x.WindowRect("Quasivex", &window) && window == Rect{0, 0, w, h};
    })) << window.Text();
    Expect(x, game, "full_screen_again", perfectWithLines);

    PressKey(x, "2");
    Expect(x, game, "fitted", WholePicture(fitted));
    // Ended as closing the window ends it: cleanly.
    const int status = game.Stop();
    EXPECT_TRUE(status == 0 || status == 143) << status << "\n" << Log();
}

// Under the sanitizers one size: the program's own code runs the same at every size,
// and the others add only the (uninstrumented) rasteriser's time.
#ifdef VELMOR_TEST_SANITIZED
INSTANTIATE_TEST_SUITE_P(Displays, PlayerScreen, ::testing::Values(Display{1280, 800, true}), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});
#else
INSTANTIATE_TEST_SUITE_P(Displays, PlayerScreen,
                         ::testing::Values(Display{800, 600, true}, Display{1280, 800, true}, Display{1366, 768, true},
                                           Display{1920, 1080, true}, Display{3840, 2160, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });
#endif

}  // namespace player_screen_tests
