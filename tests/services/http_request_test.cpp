#include "services/http_request.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/value/value.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/memory_limit.h"

namespace http_request_test {

using namespace std::chrono_literals;

// What the game saw in one HTTP event: the map keys of a text reply, and the
// context's buffer as the completion saw it.
struct Delivery {
    int32_t subtype = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> headers;
    int32_t capacity = 0;
};

int32_t g_asyncLoad = -1;
std::vector<Delivery> g_delivered;
Delivery g_pending;

std::string Text(const ScriptValue& value) {
    const char* text = ScriptValue_GetString(&value);
    return text != nullptr ? text : "";
}

// The completion a text request of the game uses: the event-62 map.
int32_t TextDone(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
    std::string body(reinterpret_cast<const char*>(context->buffer), static_cast<size_t>(context->received));
    body = body.c_str();  // the text ends at the first zero byte
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"url", 0, context->url},
                             {"result", 0, body.c_str()},
                             {"http_status", static_cast<double>(context->httpStatus), nullptr},
                             {"response_headers", static_cast<double>(context->headerMap), nullptr},
                             {"status", context->received > 0 ? 0.0 : -1.0, nullptr}});
    g_pending = Delivery{};
    g_pending.capacity = context->capacity;
    return 62;
}

void Fire(int32_t subtype) {
    Delivery seen = g_pending;
    seen.subtype = subtype;
    CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const std::string key = Text(pair->key);
        if ((pair->value.kind & KIND_MASK) == KIND_STRING) {
            seen.texts[key] = Text(pair->value);
        } else {
            seen.reals[key] = pair->value.real;
        }
    }
    if (seen.reals.count("response_headers") != 0) {
        CDS_Map* headers = DS_GetMap(static_cast<int32_t>(seen.reals["response_headers"]));
        for (MapPair* pair = headers != nullptr ? headers->FindFirst() : nullptr; pair != nullptr;
             pair = headers->FindNext(&pair->key)) {
            seen.headers[Text(pair->key)] = Text(pair->value);
        }
    }
    if (seen.reals.count("status") != 0 && seen.reals["status"] == 1) return;  // progress
    g_delivered.push_back(seen);
}

void Step() {
    HTTP_ReapThreads();
    Async_DispatchRequests(Fire, &g_asyncLoad);
}

// Steps until the condition holds or the time is up.
bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        Step();
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

HTTP_REQ_CONTEXT* FindRequest(int32_t id) {
    for (HTTP_REQ_CONTEXT* c = HTTP.RequestList; c != nullptr; c = c->next) {
        if (c->id == id) return c;
    }
    return nullptr;
}

int32_t Get(const std::string& url) {
    const int32_t id = Async_NextRequestId();
    HTTP_Get(url.c_str(), 0, TextDone, nullptr, nullptr);
    return id;
}

const Delivery* DeliveryOf(int32_t id) {
    for (const Delivery& d : g_delivered) {
        if (d.reals.count("id") != 0 && d.reals.at("id") == id) return &d;
    }
    return nullptr;
}

Delivery Await(int32_t id, std::chrono::milliseconds limit = 10s) {
    EXPECT_TRUE(StepUntil([id] { return DeliveryOf(id) != nullptr; }, limit)) << "request " << id;
    const Delivery* d = DeliveryOf(id);
    return d != nullptr ? *d : Delivery{};
}

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpLimits limits;
        limits.connectTimeoutMs = 3000;
        HTTP_SetLimits(limits);
        g_delivered.clear();
    }
    void TearDown() override {
        HTTP_StopWorkers();
        HTTP_FreeRequests();
        EXPECT_EQ(HTTP_BudgetHeld(), 0) << "every request gave back what it charged";
        EXPECT_EQ(HTTP_WaitingRequests(), 0);
        HTTP_SetLimits(HttpLimits{});
        g_asyncLoad = -1;
    }
};

TEST_F(HttpRequestTest, GetDeliversTheReplyThroughTheRequestList) {
    loopback::HttpServer server([](int fd, const loopback::SeenRequest&) {
        loopback::Respond(fd, 201, "X-Test: first\r\nX-Test: second\r\nX-Other: value: with colon\r\n", "hello");
    });
    const std::string url = server.Url("/greeting?x=1");
    const int32_t id = Get(url);
    EXPECT_EQ(Async_NextRequestId(), id + 1);
    const Delivery& d = Await(id);
    EXPECT_EQ(d.subtype, 62);
    EXPECT_EQ(d.texts.at("url"), url);
    EXPECT_EQ(d.texts.at("result"), "hello");
    EXPECT_EQ(d.reals.at("http_status"), 201);
    EXPECT_EQ(d.reals.at("status"), 0);
    EXPECT_EQ(d.headers.at("X-Test"), "first");  // a repeated header keeps its first value
    EXPECT_EQ(d.headers.at("X-Other"), "value: with colon");
    EXPECT_EQ(d.headers.at("Content-Length"), "5");
    EXPECT_EQ(d.headers.count("HTTP/1.1 201 Test"), 0u);
    ASSERT_EQ(server.Seen().size(), 1u);
    EXPECT_EQ(server.Seen()[0].method, "GET");
    EXPECT_EQ(server.Seen()[0].target, "/greeting?x=1");
    EXPECT_NE(server.Seen()[0].headers.find("User-Agent: Velmor HTTP\r\n"), std::string::npos);
    EXPECT_EQ(FindRequest(id), nullptr);
    EXPECT_EQ(HTTP_RunningWorkers(), 0);
}

TEST_F(HttpRequestTest, BufferGrowth) {
    struct Case {
        int32_t bytes;
        bool announce;
        int32_t capacity;  // after the reply
    } cases[] = {
        {1000, true, 131072},     // fits the first buffer
        {200000, false, 294912},  // 131072 -> 196608 -> 294912 as the pieces arrive
        {500000, true, 500001},   // grown once to the announced length + 1
        {131072, false, 131072},  // exactly full
        {131073, false, 196608},
    };
    loopback::HttpServer server([](int fd, const loopback::SeenRequest& request) {
        const size_t n = std::stoul(request.target.substr(request.target.find('=') + 1));
        std::string body(n, 'b');
        for (size_t i = 0; i < n; i += 4096) body[i] = static_cast<char>('a' + i / 4096 % 26);
        loopback::Respond(fd, 200, "", body, request.target.find("/length") == 0);
    });
    for (const Case& c : cases) {
        const int32_t id = Get(server.Url((c.announce ? "/length?n=" : "/plain?n=") + std::to_string(c.bytes)));
        const Delivery& d = Await(id);
        std::string expected(static_cast<size_t>(c.bytes), 'b');
        for (size_t i = 0; i < expected.size(); i += 4096) expected[i] = static_cast<char>('a' + i / 4096 % 26);
        EXPECT_EQ(d.texts.at("result"), expected) << c.bytes;
        EXPECT_EQ(d.capacity, c.capacity) << c.bytes;
    }
}

// A server whose replies to "/slow?i=N" wait until the test opens gate N.
class GatedServer {
public:
    GatedServer()
        : server_([this](int fd, const loopback::SeenRequest& request) {
              const int gate = std::stoi(request.target.substr(request.target.find('=') + 1));
              {
                  std::unique_lock<std::mutex> lock(mutex_);
                  ++arrived_;
                  opened_.wait_for(lock, 20s, [&] { return open_.count(gate) != 0 || server_.Stopping(); });
              }
              loopback::Respond(fd, 200, "", "gate " + std::to_string(gate));
          }) {}
    ~GatedServer() {
        Open(-1);
        server_.Stop();
    }
    void Open(int gate) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_[gate] = true;
        if (gate == -1) {
            for (int i = 0; i < 64; ++i) open_[i] = true;
        }
        opened_.notify_all();
    }
    int Arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    std::string Url(int gate) { return server_.Url("/slow?i=" + std::to_string(gate)); }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::map<int, bool> open_;
    int arrived_ = 0;
    loopback::HttpServer server_;
};

TEST_F(HttpRequestTest, EightRunAtOnceAndTheNinthStartsInTheStepOfTheFirstReap) {
    GatedServer server;
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(Get(server.Url(i)));
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    EXPECT_EQ(Async_GetState(FindRequest(ids[8])), HTTP_REQ_CONTEXT::kWaitingGet);
    ASSERT_TRUE(StepUntil([&] { return server.Arrived() == 8; }));
    EXPECT_EQ(Async_GetState(FindRequest(ids[8])), HTTP_REQ_CONTEXT::kWaitingGet);

    server.Open(3);
    // Poll only the reaper: the step that reaps the first worker starts the ninth.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (HTTP_RunningWorkers() == 8 && Async_GetState(FindRequest(ids[3])) != HTTP_REQ_CONTEXT::kComplete &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
        HTTP_ReapThreads();
    }
    EXPECT_EQ(Async_GetState(FindRequest(ids[3])), HTTP_REQ_CONTEXT::kComplete);
    EXPECT_NE(Async_GetState(FindRequest(ids[8])), HTTP_REQ_CONTEXT::kWaitingGet);
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    EXPECT_EQ(Await(ids[3]).texts.at("result"), "gate 3");
    server.Open(-1);
    for (int32_t id : ids) EXPECT_EQ(Await(id).reals.at("status"), 0);
}

TEST_F(HttpRequestTest, TheOlderOfTwoWaitingRequestsStartsFirst) {
    GatedServer server;
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(Get(server.Url(i)));
    ASSERT_TRUE(StepUntil([&] { return server.Arrived() == 8; }));
    server.Open(0);
    Await(ids[0]);
    EXPECT_NE(Async_GetState(FindRequest(ids[8])), HTTP_REQ_CONTEXT::kWaitingGet);
    EXPECT_EQ(Async_GetState(FindRequest(ids[9])), HTTP_REQ_CONTEXT::kWaitingGet);
    server.Open(-1);
    for (int32_t id : ids) Await(id);
}

// A port on loopback where nothing listens.
uint16_t ClosedPort() {
    uint16_t port = 0;
    ::close(loopback::BindLoopback(&port, 0));
    return port;
}

TEST_F(HttpRequestTest, AClosedPortLogsTheErrorAndDeliversStatusMinusOne) {
    LogCapture log;
    const std::string port = std::to_string(ClosedPort());
    const int32_t id = Get("http://player:secret-word@127.0.0.1:" + port + "/");
    const Delivery& d = Await(id);
    EXPECT_EQ(d.reals.at("status"), -1);
    EXPECT_EQ(d.reals.at("http_status"), 200);
    EXPECT_EQ(d.reals.at("response_headers"), -1);
    EXPECT_EQ(d.texts.at("result"), "");
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: "), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("secret-word"), std::string::npos);
}

TEST_F(HttpRequestTest, FailedTransfersDeliverNothing) {
    HttpLimits limits = HTTP_GetLimits();
    limits.bodyCap = 100000;
    // libcurl measures the speed over the last few seconds: a stalled reply falls
    // below 1000 bytes a second at once, and the timeout ends it a second later.
    limits.lowSpeedBytes = 1000;
    limits.lowSpeedSeconds = 1;
    HTTP_SetLimits(limits);
    loopback::HttpServer server([&server](int fd, const loopback::SeenRequest& request) {
        if (request.target == "/huge-length") {
            // Announces 10 GB, sends a little, then waits.
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\nabc");
            server.WaitForStop(20s);
        } else if (request.target == "/over-cap") {
            loopback::Respond(fd, 200, "", std::string(150000, 'x'), false);
        } else if (request.target == "/under-cap") {
            loopback::Respond(fd, 200, "", std::string(100000, 'y'), false);
        } else if (request.target == "/stall") {
            // Headers and a first piece, then nothing: the low-speed timeout ends it.
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst piece");
            server.WaitForStop(20s);
        } else if (request.target == "/cut") {
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
        }
    });
    struct Case {
        const char* target;
        double status;
        const char* logged;
    } cases[] = {
        {"/huge-length", -1, "HttpError:InternetReadFile: the reply is larger than 100000 bytes"},
        {"/over-cap", -1, "HttpError:InternetReadFile: the reply is larger than 100000 bytes"},
        {"/under-cap", 0, nullptr},
        {"/stall", -1, "HttpError:InternetReadFile: "},
        {"/cut", -1, "HttpError:InternetReadFile: "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        const Delivery& d = Await(Get(server.Url(c.target)));
        EXPECT_EQ(d.reals.at("status"), c.status) << c.target;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << c.target;
        if (c.logged != nullptr) {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.target << ": " << log.Text();
            EXPECT_EQ(d.texts.at("result"), "") << c.target;
            EXPECT_LE(d.capacity, HTTP_RECEIVE_BUFFER_SIZE * 3 / 2) << c.target;
        } else {
            EXPECT_EQ(log.Text(), "") << c.target;
        }
    }
}

TEST_F(HttpRequestTest, Redirects) {
    loopback::HttpServer server([&server](int fd, const loopback::SeenRequest& request) {
        const std::string& target = request.target;
        if (target.rfind("/hop/", 0) == 0) {
            const int left = std::stoi(target.substr(5));
            const std::string next = left > 0 ? "/hop/" + std::to_string(left - 1) : "/end";
            loopback::Respond(fd, 302, "Location: " + server.Url(next) + "\r\n", "moved");
        } else if (target == "/end") {
            loopback::Respond(fd, 200, "X-End: yes\r\n", "arrived");
        } else if (target == "/to-file") {
            loopback::Respond(fd, 302, "Location: file:///etc/hostname\r\n", "");
        } else if (target == "/to-ftp") {
            loopback::Respond(fd, 301, "Location: ftp://127.0.0.1/x\r\n", "");
        }
    });
    // /hop/N answers N + 1 redirects before /end.
    const Delivery& ten = Await(Get(server.Url("/hop/9")));
    EXPECT_EQ(ten.texts.at("result"), "arrived");
    EXPECT_EQ(ten.reals.at("http_status"), 200);
    EXPECT_EQ(ten.headers.at("X-End"), "yes");
    EXPECT_EQ(ten.headers.count("Location"), 0u);  // the final reply's headers only

    for (const char* target : {"/hop/10", "/to-file", "/to-ftp"}) {
        LogCapture log;
        const Delivery& d = Await(Get(server.Url(target)));
        EXPECT_EQ(d.reals.at("status"), -1) << target;
        EXPECT_EQ(d.texts.at("result"), "") << target;
        EXPECT_NE(log.Text().find("HttpError:"), std::string::npos) << target;
    }
    int hops = 0;
    for (const loopback::SeenRequest& seen : server.Seen()) hops += seen.target.rfind("/hop/", 0) == 0;
    EXPECT_EQ(hops, 10 + 11);
    LogCapture log;
    const int32_t direct = Get("file:///etc/hostname");
    EXPECT_EQ(Await(direct).reals.at("status"), -1);
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: "), std::string::npos);
}

TEST_F(HttpRequestTest, PostAndCustomRequests) {
    loopback::HttpServer server([](int fd, const loopback::SeenRequest& request) {
        loopback::Respond(fd, 200, "", request.method + " " + request.body);
    });
    int32_t id = Async_NextRequestId();
    HTTP_Post(server.Url("/form").c_str(), "a=1&b=two", TextDone, nullptr, nullptr);
    EXPECT_EQ(Await(id).texts.at("result"), "POST a=1&b=two");

    const std::string bytes("x\0y", 3);
    id = Async_NextRequestId();
    ASSERT_TRUE(HTTP_Request(server.Url("/put").c_str(), "PUT", "X-Custom: 1\r\nX-Empty:\r\n", bytes.data(), TextDone,
                             nullptr, nullptr, 3));
    EXPECT_EQ(Await(id).texts.at("result"), "PUT x");  // the text ends at the zero byte

    id = Async_NextRequestId();
    HTTP_Request(server.Url("/get").c_str(), "GET", nullptr, nullptr, TextDone, nullptr, nullptr, -1);
    EXPECT_EQ(Await(id).texts.at("result"), "GET ");

    id = Async_NextRequestId();
    HTTP_Request(server.Url("/lower").c_str(), "post", "", "text body", TextDone, nullptr, nullptr, -1);
    EXPECT_EQ(Await(id).texts.at("result"), "post text body");

    const std::vector<loopback::SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].headers.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(seen[0].headers.find("Accept: */*\r\n"), std::string::npos);
    EXPECT_EQ(seen[1].body, bytes);
    EXPECT_NE(seen[1].headers.find("X-Custom: 1\r\n"), std::string::npos);
    EXPECT_NE(seen[3].headers.find("Accept: */*\r\n"), std::string::npos);
}

TEST_F(HttpRequestTest, CustomVerbsStateWhileRunning) {
    GatedServer server;
    const int32_t lower = Async_NextRequestId();
    HTTP_Request(server.Url(0).c_str(), "post", nullptr, "b", TextDone, nullptr, nullptr, -1);
    const int32_t upper = Async_NextRequestId();
    HTTP_Request(server.Url(0).c_str(), "POST", nullptr, "b", TextDone, nullptr, nullptr, -1);
    const int32_t get = Async_NextRequestId();
    HTTP_Request(server.Url(0).c_str(), "GET", nullptr, nullptr, TextDone, nullptr, nullptr, -1);
    ASSERT_TRUE(StepUntil([&] { return server.Arrived() == 3; }));
    EXPECT_EQ(Async_GetState(FindRequest(lower)), HTTP_REQ_CONTEXT::kNew);
    EXPECT_EQ(Async_GetState(FindRequest(upper)), HTTP_REQ_CONTEXT::kPostSent);
    EXPECT_EQ(Async_GetState(FindRequest(get)), HTTP_REQ_CONTEXT::kSent);
    server.Open(0);
    for (int32_t id : {lower, upper, get}) EXPECT_EQ(Await(id).reals.at("status"), 0);
}

TEST_F(HttpRequestTest, RequestsWithBadVerbsOrHeaderLinesAreRefused) {
    struct Case {
        const char* verb;
        const char* headers;
        bool valid;
    } cases[] = {
        {"GET", nullptr, true},
        {"PATCH", "A: 1\r\nB-c: two words\r\n", true},
        {"M-SEARCH", "", true},
        {"GET\r\nX: y", nullptr, false},
        {"GE T", nullptr, false},
        {"", nullptr, false},
        {"GET", "A: 1\r\nB: 2\nC: 3\r\n", false},
        {"GET", "A: 1\rB: 2\r\n", false},
        {"GET", "Bad Name: 1\r\n", false},
        {"GET", "NoColon\r\n", false},
        {"GET", "A: tab\tok\r\n", true},
        {"GET", "A: bell\x07\r\n", false},
        {"GET", ": empty name\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HTTP_RequestIsValid(c.verb, c.headers), c.valid) << c.verb;
    LogCapture log;
    const int32_t before = Async_NextRequestId();
    EXPECT_FALSE(HTTP_Request("http://127.0.0.1:1/", "GET\r\n", nullptr, nullptr, TextDone, nullptr, nullptr, -1));
    EXPECT_FALSE(
        HTTP_Request("http://127.0.0.1:1/", "GET", "X: a\nInjected: b\r\n", nullptr, TextDone, nullptr, nullptr, -1));
    EXPECT_EQ(Async_NextRequestId(), before);
    EXPECT_EQ(HTTP.RequestList, nullptr);
    EXPECT_NE(log.Text().find("HttpError:"), std::string::npos);
}

TEST_F(HttpRequestTest, ARequestThatCannotStartIsDeliveredFailedAndKeepsItsId) {
    LogCapture log;
    Thread_FailNextStartForTesting(EAGAIN);
    const int32_t id = Get("http://127.0.0.1:1/");
    EXPECT_EQ(Async_NextRequestId(), id + 1);
    const Delivery& d = Await(id);
    EXPECT_EQ(d.reals.at("status"), -1);
    EXPECT_NE(log.Text().find("HttpError:Create Http Thread: "), std::string::npos);
    EXPECT_EQ(Get("http://127.0.0.1:1/"), id + 1);
}

// A TLS server on loopback with a certificate it signed itself.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ~SelfSignedTlsServer() { SSL_CTX_free(ctx_); }

    // Serves TLS on its own listener: one handshake per connection.
    void Run(int listenFd) {
        for (;;) {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                handshakes_++;
                loopback::Respond(fd, 200, "", "");  // never reached by a verifying client
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }
    int Handshakes() const { return handshakes_.load(); }

private:
    SSL_CTX* ctx_ = nullptr;
    std::atomic<int> handshakes_{0};
};

TEST_F(HttpRequestTest, HttpsToASelfSignedServerIsRefused) {
    SSL_CTX* probe = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(probe, nullptr);
    SSL_CTX_free(probe);
    uint16_t port = 0;
    const int listenFd = loopback::BindLoopback(&port, 4);
    SelfSignedTlsServer tls;
    std::thread serving([&] { tls.Run(listenFd); });

    LogCapture log;
    const Delivery& d = Await(Get("https://127.0.0.1:" + std::to_string(port) + "/secret"));
    EXPECT_EQ(d.reals.at("status"), -1);
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: "), std::string::npos) << log.Text();
    EXPECT_EQ(tls.Handshakes(), 0);
    ::shutdown(listenFd, SHUT_RDWR);
    ::close(listenFd);
    serving.join();
}

TEST_F(HttpRequestTest, ShutDownAbortsAHungRequestAndJoins) {
    loopback::HttpServer server([&server](int, const loopback::SeenRequest&) { server.WaitForStop(60s); });
    const int32_t hung = Get(server.Url("/hang"));
    const int32_t body = Get(server.Url("/hang-too"));
    ASSERT_TRUE(StepUntil([&] { return server.Seen().size() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    HTTP_StopWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(HTTP_RunningWorkers(), 0);
    EXPECT_NE(FindRequest(hung), nullptr);
    EXPECT_NE(FindRequest(body), nullptr);
    HTTP_FreeRequests();
    EXPECT_EQ(HTTP.RequestList, nullptr);
}

TEST_F(HttpRequestTest, ProgressEventsWhileReceiving) {
    loopback::HttpServer server([&server](int fd, const loopback::SeenRequest&) {
        loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nfour");
        server.WaitForStop(300ms);
        loopback::SendText(fd, "more");
    });
    int progress = 0;
    const int32_t id = Get(server.Url("/progress"));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (DeliveryOf(id) == nullptr && std::chrono::steady_clock::now() < end) {
        HTTP_ReapThreads();
        HTTP_REQ_CONTEXT* context = FindRequest(id);
        if (context != nullptr && Async_GetState(context) == HTTP_REQ_CONTEXT::kReceiving) ++progress;
        Async_DispatchRequests(Fire, &g_asyncLoad);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(progress, 0);
    EXPECT_EQ(DeliveryOf(id)->texts.at("result"), "fourmore");
}

// A body of n bytes, 'b' but for a letter every 4096 bytes.
std::string Body(size_t n) {
    std::string body(n, 'b');
    for (size_t i = 0; i < n; i += 4096) body[i] = static_cast<char>('a' + i / 4096 % 26);
    return body;
}

// One budget bounds the replies held together: a reply announced past what is
// left, or one that grows past it, fails with a line naming the budget and no
// header map, while smaller ones go on; what a reply held is given back when it
// is delivered; a body that would pass the budget is never sent.
TEST_F(HttpRequestTest, OneBudgetBoundsTheBytesAllTransfersHold) {
    HttpLimits limits = HTTP_GetLimits();
    limits.budgetBytes = 1 << 20;
    HTTP_SetLimits(limits);
    std::atomic<bool> release{false};
    loopback::HttpServer server([&](int fd, const loopback::SeenRequest& request) {
        const std::string& target = request.target;
        if (target == "/hold") {
            // Announces 600,000 bytes, sends a first piece and the rest once released.
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n" + Body(1000));
            while (!release && !server.Stopping()) std::this_thread::sleep_for(5ms);
            loopback::SendText(fd, Body(600000).substr(1000));
        } else if (target.rfind("/post", 0) == 0) {
            loopback::Respond(fd, 200, "", "posted");
        } else {
            const size_t n = std::stoul(target.substr(target.find('=') + 1));
            loopback::Respond(fd, 200, "X-Seen: yes\r\n", Body(n), target.rfind("/announced", 0) == 0);
        }
    });
    const int32_t held = Get(server.Url("/hold"));
    ASSERT_TRUE(StepUntil([&] { return HTTP_BudgetHeld() >= 600001; }));

    struct Case {
        const char* target;
        double status;
    } cases[] = {
        {"/announced?n=600000", -1},  // 600,001 more would pass 1 MiB at once
        {"/plain?n=600000", -1},      // grows 131,072 .. 442,368, then 663,552 would pass it
        {"/plain?n=1000", 0},
        {"/announced?n=300000", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Delivery& d = Await(Get(server.Url(c.target)));
        EXPECT_EQ(d.reals.at("status"), c.status) << c.target;
        if (c.status == 0) {
            EXPECT_EQ(d.texts.at("result"), Body(std::stoul(std::strchr(c.target, '=') + 1))) << c.target;
            EXPECT_EQ(d.headers.at("X-Seen"), "yes");
            continue;
        }
        EXPECT_NE(log.Text().find("would pass the memory budget of 1048576 bytes that all transfers share"),
                  std::string::npos)
            << c.target << ": " << log.Text();
        EXPECT_EQ(d.texts.at("result"), "") << c.target;
        EXPECT_EQ(d.reals.at("response_headers"), -1) << c.target;
        EXPECT_EQ(d.capacity, 0) << c.target << ": a failed reply's buffer is freed when its worker ends";
    }

    // A body past what is left is refused before anything is sent.
    {
        LogCapture log;
        const int32_t id = Async_NextRequestId();
        const std::string body(600000, 'p');
        HTTP_Post(server.Url("/post-big").c_str(), body.c_str(), TextDone, nullptr, nullptr);
        EXPECT_EQ(Await(id).reals.at("status"), -1);
        EXPECT_NE(log.Text().find("HttpError:HttpSendRequest: a body of 600000 bytes would pass the memory budget"),
                  std::string::npos)
            << log.Text();
    }

    release = true;
    EXPECT_EQ(Await(held).texts.at("result"), Body(600000));
    EXPECT_EQ(HTTP_BudgetHeld(), 0);
    EXPECT_EQ(Await(Get(server.Url("/announced?n=600000"))).reals.at("status"), 0) << "the budget was given back";
    const int32_t post = Async_NextRequestId();
    HTTP_Post(server.Url("/post-small").c_str(), std::string(600000, 'p').c_str(), TextDone, nullptr, nullptr);
    EXPECT_EQ(Await(post).texts.at("result"), "posted");
    for (const loopback::SeenRequest& seen : server.Seen()) EXPECT_NE(seen.target, "/post-big");
}

// The budget a run starts with follows the address space left under the limit.
TEST_F(HttpRequestTest, TheStartingBudgetIsAQuarterOfTheAddressSpaceLeft) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &own), 0);
    if (own.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(HTTP_BudgetForAddressSpace(), HttpLimits::kBudgetCeiling);
    }
    const int64_t budget = HTTP_BudgetForAddressSpace();
    EXPECT_GE(budget, 1 << 20);
    EXPECT_LE(budget, HttpLimits::kBudgetCeiling);
#if !defined(VELMOR_TEST_SANITIZED)
    // Under a limit 2 GiB above what is mapped now, a quarter of that.
    AddressSpaceLimit limit(int64_t{2} << 30);
    if (!limit.Applied()) GTEST_SKIP() << "no address-space limit could be set";
    const int64_t quarter = HTTP_BudgetForAddressSpace();
    EXPECT_GT(quarter, (int64_t{2} << 30) / 4 - (int64_t{64} << 20));
    EXPECT_LE(quarter, (int64_t{2} << 30) / 4);
#endif
}

// Past eight running and the queue bound waiting, a request is refused at once
// with a line (delivered failed when made); the waiting ones hold no receive
// buffer and are served in their turn.
TEST_F(HttpRequestTest, TheQueueIsBoundedAndWaitingRequestsHoldNoBuffer) {
    HttpLimits limits = HTTP_GetLimits();
    limits.queueBound = 2;
    HTTP_SetLimits(limits);
    GatedServer server;
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(HTTP_QueueAdmits()) << i;
        ids.push_back(Get(server.Url(i)));
    }
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    EXPECT_EQ(HTTP_WaitingRequests(), 2);
    for (int i = 8; i < 10; ++i) {
        const HTTP_REQ_CONTEXT* waiting = FindRequest(ids[i]);
        EXPECT_EQ(waiting->buffer, nullptr);
        EXPECT_EQ(waiting->capacity, 0);
    }
    LogCapture log;
    EXPECT_FALSE(HTTP_QueueAdmits());
    const std::string refusal =
        "HttpError:HttpOpenRequest: the request queue is full (2 waiting for a worker); the request is refused\n";
    EXPECT_EQ(log.Text(), refusal);
    const int32_t refused = Get(server.Url(10));
    EXPECT_EQ(HTTP_WaitingRequests(), 2);
    EXPECT_EQ(Await(refused).reals.at("status"), -1);
    EXPECT_EQ(log.Text().rfind(refusal), refusal.size()) << log.Text();

    server.Open(-1);
    for (int32_t id : ids) EXPECT_EQ(Await(id).reals.at("status"), 0);
    EXPECT_EQ(server.Arrived(), 10);
    EXPECT_TRUE(HTTP_QueueAdmits());
}

// A transfer that trickles past its whole-time limit ends with -1 and a line
// naming the limit, and frees its worker for a request that waited.
TEST_F(HttpRequestTest, ATransferPastItsTimeLimitEndsAndFreesItsWorker) {
    HttpLimits limits = HTTP_GetLimits();
    limits.wholeTimeMs = 1000;
    HTTP_SetLimits(limits);
    loopback::HttpServer server([&server](int fd, const loopback::SeenRequest& request) {
        if (request.target == "/quick") {
            loopback::Respond(fd, 200, "", "quick");
            return;
        }
        // A byte every 200 ms: fast enough for the low-speed check, never done.
        loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        while (!server.WaitForStop(200ms) && loopback::SendText(fd, "x")) {
        }
    });
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> slow;
    for (int i = 0; i < 8; ++i) slow.push_back(Get(server.Url("/trickle")));
    const int32_t quick = Get(server.Url("/quick"));
    EXPECT_EQ(HTTP_WaitingRequests(), 1);
    for (int32_t id : slow) {
        const Delivery& d = Await(id, 30s);
        EXPECT_EQ(d.reals.at("status"), -1);
        EXPECT_EQ(d.texts.at("result"), "");
    }
    const auto ended = std::chrono::steady_clock::now() - start;
    EXPECT_GE(ended, 900ms);
    EXPECT_LT(ended, 20s);
    EXPECT_EQ(Await(quick).texts.at("result"), "quick");
    EXPECT_NE(log.Text().find("HttpError:InternetReadFile: the transfer passed its time limit of 1000 ms"),
              std::string::npos)
        << log.Text();
}

// What libcurl says about a reply it refuses is what the log says, a header line
// too long for it included (which it reports as out of memory with no message);
// a reply that failed hands the script no header map.
TEST_F(HttpRequestTest, RefusedHeadersAreNamedAndGiveNoHeaderMap) {
    loopback::HttpServer server([](int fd, const loopback::SeenRequest& request) {
        if (request.target == "/long-line") {
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nX-Long: " + std::string(4 << 20, 'h') + "\r\n\r\n");
        } else if (request.target == "/many-lines") {
            std::string head = "HTTP/1.1 200 OK\r\n";
            for (int i = 0; i < 30000; ++i) head += "X-H" + std::to_string(i) + ": v\r\n";
            loopback::SendText(fd, head + "Content-Length: 2\r\n\r\nok");
        } else {
            loopback::SendText(fd, "HTTP/1.1 200 OK\r\nX-Cut: yes\r\nContent-Length: 1000\r\n\r\nonly this");
        }
    });
    struct Case {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/long-line",
         "HttpError:HttpSendRequest: a header line of the reply is longer than the transfer library "
         "takes (102400 bytes)"},
        {"/many-lines", "Too large response headers"},
        {"/cut", "HttpError:InternetReadFile: "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Megabytes of header lines take seconds in a sanitized build beside other tests.
        const Delivery& d = Await(Get(server.Url(c.target)), 60s);
        EXPECT_EQ(d.reals.at("status"), -1) << c.target;
        EXPECT_EQ(d.reals.at("response_headers"), -1) << c.target;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.target << ": " << log.Text();
        EXPECT_EQ(log.Text().find("Out of memory"), std::string::npos) << c.target << ": " << log.Text();
    }
}

}  // namespace http_request_test
