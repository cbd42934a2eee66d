// Test support: a small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that a
// test starts and stops itself. Each connection carries one request; the test's
// handler answers it on the connection's own thread (so slow and hung replies
// run side by side) and the connection is closed afterwards. Stop (or the
// destructor) wakes handlers that wait, shuts every open connection and joins.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct SeenRequest {
    std::string method;
    std::string target;   // path and query
    std::string headers;  // the header lines as sent (CR LF ended)
    std::string body;
};

inline bool SendAll(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(fd, p, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

inline bool SendText(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

// A whole reply: the status line, the extra header lines (each CR LF ended), a
// Content-Length unless `announceLength` is false, "Connection: close", the body.
inline bool Respond(int fd, int status, const std::string& headers, const std::string& body,
                    bool announceLength = true) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Test\r\n" + headers;
    if (announceLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return SendText(fd, head) && SendText(fd, body);
}

// A socket bound to 127.0.0.1 on a port the system picks, listening when
// `backlog` is above 0 (a socket that never listens keeps its port closed).
inline int BindLoopback(uint16_t* port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog > 0) ::listen(fd, backlog);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

class HttpServer {
public:
    using Handler = std::function<void(int fd, const SeenRequest& request)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = BindLoopback(&port_, 64);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~HttpServer() { Stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
    bool Stopping() const { return stopping_.load(); }

    // Waits until Stop or the time is up; true when stopping.
    bool WaitForStop(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, limit, [this] { return stopping_.load(); });
    }

    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_.exchange(true)) return;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
        for (std::thread& worker : workers_) worker.join();
    }

private:
    void AcceptLoop() {
        while (!stopping_.load()) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_.load()) {
                ::close(fd);
                break;
            }
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static bool ReadRequest(int fd, SeenRequest* request) {
        std::string data;
        char piece[4096];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0) return false;
            data.append(piece, static_cast<size_t>(n));
        }
        const size_t lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        const size_t space1 = line.find(' ');
        const size_t space2 = line.find(' ', space1 + 1);
        request->method = line.substr(0, space1);
        request->target = line.substr(space1 + 1, space2 - space1 - 1);
        request->headers = data.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
        size_t length = 0;
        for (size_t at = 0; at < request->headers.size();) {
            const size_t end = request->headers.find("\r\n", at);
            const std::string header = request->headers.substr(at, end - at);
            if (strncasecmp(header.c_str(), "Content-Length:", 15) == 0) length = std::stoul(header.substr(15));
            at = end + 2;
        }
        request->body = data.substr(headEnd + 4);
        while (request->body.size() < length) {
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0) return false;
            request->body.append(piece, static_cast<size_t>(n));
        }
        return true;
    }

    void Serve(int fd) {
        SeenRequest request;
        if (ReadRequest(fd, &request)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(request);
            }
            handler_(fd, request);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        for (size_t i = 0; i < open_.size(); ++i) {
            if (open_[i] == fd) {
                open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }

    Handler handler_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> open_;
    std::vector<SeenRequest> seen_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

}  // namespace loopback
