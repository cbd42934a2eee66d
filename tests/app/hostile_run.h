// A hostile game run through the velmor program with HOME, TMPDIR and the save
// area in a folder of the test's own and a stand-in for the desktop's opener
// first on PATH, which writes each target it is handed, in brackets, as a line of
// launched.txt.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_handshake.h"
#include "program_child.h"
#include "program_fixture.h"

namespace program_test {

// A peer of the test: the connection and how far its handshake has come.
struct Peer {
    int fd = -1;
    int got = 0;       // bytes of the greeting, then of the confirmation, read
    std::string head;  // the first bytes that came
    bool answered = false;
    bool confirmed = false;
};

// A TCP connection from the address `from` (any 127.x.y.z is this machine) to
// the port on 127.0.0.1, or -1.
inline int ConnectFrom(const char* from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what has come for the peer and answers the greeting once it is whole;
// false when the server closed the connection.
inline bool Advance(Peer& peer) {
    uint8_t bytes[64];
    const ssize_t n = ::recv(peer.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (peer.head.size() < 32) peer.head.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    peer.got += static_cast<int>(n);
    if (!peer.answered && peer.got >= NET_GREETING_SIZE) {
        const uint32_t answer[4] = {NET_ANSWER_A, NET_ANSWER_B, static_cast<uint32_t>(NET_ANSWER_SIZE), 0};
        peer.answered = ::send(peer.fd, answer, sizeof answer, MSG_NOSIGNAL) == sizeof answer;
    }
    if (peer.got >= NET_GREETING_SIZE + NET_CONFIRM_SIZE) peer.confirmed = true;
    return true;
}

class HostileRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmor_hostile_run_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "tmp");
        fs::create_directories(game_ = folder_ / "game");
        fs::create_directories(bin_ = folder_ / "bin");
        launched_ = folder_ / "launched.txt";
        // The stand-in opener: one line per start, its argument in brackets.
        {
            std::ofstream script(bin_ / "xdg-open");
            script << "#!/bin/sh\nprintf '[%s]\\n' \"$1\" >> '" << launched_.string() << "'\n";
        }
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    }
    void TearDown() override {
        child_.EndGroup();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Starts velmor on the game (after the `wrapper` command, when given) with
    // "-output" to output.txt, its standard output and error in out.txt and err.txt.
    void Start(const std::vector<uint8_t>& image, const std::vector<std::string>& extra,
               const std::vector<std::string>& wrapper = {}) {
        const fs::path game = game_ / "game.win";
        WriteFile(game, image);
        ChildLaunch launch;
        launch.wrapper = wrapper;
        launch.command = {VELMOR_PROGRAM, "-game", game.string(), "-output", (folder_ / "output.txt").string()};
        launch.command.insert(launch.command.end(), extra.begin(), extra.end());
        const char* path = std::getenv("PATH");
        launch.setEnv = {"PATH=" + bin_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                         "HOME=" + (folder_ / "home").string(),
                         "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                         "TMPDIR=" + (folder_ / "tmp").string(),
                         "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
        launch.unsetEnv = {"XDG_DATA_HOME"};
        launch.folder = game_;
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        ASSERT_GT(child_.Start(launch), 0);
    }

    // Waits (bounded) for the program: its exit status or 128 + its signal; -1
    // when it had to be killed.
    int Wait(std::chrono::seconds bound) { return child_.Wait(bound).status; }

    std::string Out() const { return ReadFile(folder_ / "out.txt"); }
    std::string Err() const { return ReadFile(folder_ / "err.txt"); }
    std::string Output() const { return ReadFile(folder_ / "output.txt"); }
    // What the stand-in opener was handed, once it has written `lines` lines (or
    // two minutes have passed: the openers run on their own, and may still be
    // running when the game has ended).
    std::string Launched(size_t lines) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (CountOf(ReadFile(launched_), "\n") < lines && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadFile(launched_);
    }

    fs::path folder_, game_, bin_, launched_;
    ProgramChild child_;
};

}  // namespace program_test
