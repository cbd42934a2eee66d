// The HTTP builtins against a loopback server: which URLs start a request, the
// event maps of text, buffer and file replies, header maps and buffer bodies.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "data/file/file_functions.h"
#include "services/http_builtins.h"
#include "services/http_request.h"
#include "support/file_test_support.h"
#include "support/http_server.h"

namespace filetest {
namespace http_builtins_test {

using namespace std::chrono_literals;

struct Delivered {
    int32_t subtype = 0;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
};
std::vector<Delivered> g_events;
int32_t g_asyncLoad = -1;

void Fire(int32_t subtype) {
    Delivered d;
    d.subtype = subtype;
    const CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (const MapPair* p = map != nullptr ? map->FindFirst() : nullptr; p != nullptr; p = map->FindNext(&p->key)) {
        const std::string key = ScriptValue_GetString(&p->key);
        if (p->value.Kind() == KIND_STRING) {
            d.texts[key] = ScriptValue_GetString(&p->value);
        } else {
            d.reals[key] = p->value.real;
        }
    }
    if (d.reals.count("status") != 0 && d.reals["status"] == 1) return;  // progress
    g_events.push_back(d);
}

class HttpBuiltinsTest : public FileTest {
protected:
    // The HTTP builtins end the file family.
    static Value Call(const char* name, std::initializer_list<Value> args = {}) {
        return CallIn({{kFileFunctions, kFileFunctionCount}, {kHttpFunctions, kHttpFunctionCount}}, name, args);
    }
    void SetUp() override {
        // The buffer and map tables exist from here on.
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        DS.Maps.Allocate();
        FileTest::SetUp();
        HttpLimits limits;
        limits.connectTimeoutMs = 3000;
        HTTP_SetLimits(limits);
        g_events.clear();
        server_ = std::make_unique<loopback::HttpServer>([this](int fd, const loopback::SeenRequest& request) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(request);
            }
            loopback::Respond(fd, 201, "X-Reply: yes\r\n", "reply:" + request.body);
        });
    }
    void TearDown() override {
        HTTP_StopWorkers();
        HTTP_FreeRequests();
        server_.reset();
        HTTP_SetLimits(HttpLimits{});
        for (int32_t b : buffers_) Buffer_Free(b);
        FileTest::TearDown();
    }

    // Steps the asynchronous stage until the request's map arrived.
    static Delivered Await(double id) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            HTTP_ReapThreads();
            Async_DispatchRequests(Fire, &g_asyncLoad);
            for (const Delivered& d : g_events) {
                if (d.reals.count("id") != 0 && d.reals.at("id") == id) return d;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "request " << id << " was not delivered";
        return Delivered{};
    }
    std::vector<loopback::SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::string Url(const char* path) const { return server_->Url(path); }
    int32_t Make(int32_t size, int32_t type) {
        const int32_t b = Buffer_Create(size, type, 1);
        buffers_.push_back(b);
        return b;
    }

    std::unique_ptr<loopback::HttpServer> server_;
    std::mutex mutex_;
    std::vector<loopback::SeenRequest> seen_;
    std::vector<int32_t> buffers_;
};

TEST_F(HttpBuiltinsTest, OnlyLowerCaseWebAddressesStartARequest) {
    const std::string good = Url("/x");
    const std::string upper = "HTTP" + good.substr(4);
    for (const std::string& url :
         {upper, std::string("ftp://127.0.0.1/"), std::string("file:///etc/passwd"), std::string("")}) {
        EXPECT_EQ(Call("http_get", {url}).Real(), -1) << url;
        EXPECT_EQ(Call("http_post_string", {url, "b"}).Real(), -1) << url;
        EXPECT_EQ(Call("http_get_file", {url, "f.txt"}).Real(), -1) << url;
        EXPECT_EQ(Call("http_request", {url, "GET", -1, ""}).Real(), -1) << url;
    }
    EXPECT_EQ(HTTP.RequestList, nullptr);
}

TEST_F(HttpBuiltinsTest, TextRepliesArriveAsTheEventMapOfTheirId) {
    const double expectedId = Async_NextRequestId();
    const double id = Call("http_get", {Url("/get")}).Real();
    EXPECT_EQ(id, expectedId);
    const Delivered got = Await(id);
    EXPECT_EQ(got.subtype, 62);
    EXPECT_EQ(got.texts.at("result"), "reply:");
    EXPECT_EQ(got.texts.at("url"), Url("/get"));
    EXPECT_EQ(got.reals.at("http_status"), 201);
    EXPECT_EQ(got.reals.at("status"), 0);
    EXPECT_GE(got.reals.at("response_headers"), 0);

    const double post = Call("http_post_string", {Url("/post"), "a=1&b=2"}).Real();
    EXPECT_EQ(Await(post).texts.at("result"), "reply:a=1&b=2");
    EXPECT_EQ(Seen().back().method, "POST");
}

TEST_F(HttpBuiltinsTest, ABufferAtPositionZeroReceivesTheReply) {
    const int32_t b = Make(4, BUFFER_FIXED);
    const double id = Call("http_request", {Url("/buf"), "GET", -1, b}).Real();
    EXPECT_GE(id, 0);
    EXPECT_EQ(Buffer_Data(b)->inUseCount, 1) << "held while the request is pending";
    const Delivered got = Await(id);
    EXPECT_EQ(got.reals.at("result"), 6);
    EXPECT_EQ(got.reals.at("sizeDownloaded"), 6);
    EXPECT_EQ(got.reals.at("contentLength"), 6);
    EXPECT_EQ(got.reals.at("status"), 0);
    const IBuffer* buffer = Buffer_Data(b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data), 6), "reply:");
    EXPECT_EQ(buffer->position, 6);
    EXPECT_EQ(buffer->inUseCount, 0);
}

TEST_F(HttpBuiltinsTest, HeaderMapsAreCheckedAndBufferBodiesStayInsideTheBuffer) {
    const int32_t headers = DS_MapCreate();
    DS_MapAddString(headers, "X-Test", "yes");
    DS_MapAddString(headers, "Content-Length", "1000");
    const int32_t b = Make(5, BUFFER_FIXED);
    std::memcpy(Buffer_Data(b)->data, "HELLO", 5);
    Buffer_Data(b)->position = 3;
    const double id = Call("http_request", {Url("/h"), "PUT", headers, b}).Real();
    const Delivered got = Await(id);
    EXPECT_EQ(got.texts.at("result"), "reply:HELLO") << "the declared 1000 bytes are cut to the buffer's 5";
    EXPECT_NE(Seen().back().headers.find("X-Test: yes"), std::string::npos);
    DS_MapDestroy(headers);

    const int32_t plain = DS_MapCreate();
    const double noLength = Call("http_request", {Url("/p"), "POST", plain, b}).Real();
    EXPECT_EQ(Await(noLength).texts.at("result"), "reply:HEL") << "without a length, what was written";
    DS_MapDestroy(plain);

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Bad Name", "v"}, {"X-A", "v\r\nX-Injected: 1"}, {"X-B", "line\nbreak"}, {"", "v"}, {"Na:me", "v"}};
    for (const auto& [name, value] : refused) {
        const int32_t bad = DS_MapCreate();
        DS_MapAddString(bad, name.c_str(), value.c_str());
        const int32_t before = Async_NextRequestId();
        EXPECT_EQ(Call("http_request", {Url("/bad"), "GET", bad, "body"}).Real(), -1) << name;
        EXPECT_EQ(Async_NextRequestId(), before) << "no request was made";
        DS_MapDestroy(bad);
    }
    EXPECT_EQ(Call("http_request", {Url("/bad"), "GE T", -1, ""}).Real(), -1);
}

TEST_F(HttpBuiltinsTest, FileRepliesAreWrittenIntoTheSaveArea) {
    const double id = Call("http_get_file", {Url("/f"), "downloads/page.txt"}).Real();
    const Delivered got = Await(id);
    EXPECT_EQ(got.reals.at("status"), 0);
    EXPECT_EQ(got.texts.at("result"), (save_ / "downloads" / "page.txt").string());
    EXPECT_EQ(ReadFile(save_ / "downloads" / "page.txt"), "reply:");
    EXPECT_EQ(Call("http_get_file", {Url("/f"), (outside_ / "x.txt").string()}).Real(), -1);
    EXPECT_FALSE(fs::exists(outside_ / "x.txt"));
}

TEST_F(HttpBuiltinsTest, ZipUnzipIsTheFileBuiltinOverTheZipEngine) {
    EXPECT_EQ(Call("zip_unzip", {"missing.zip", "out"}).Real(), 0);
}

// What the event's "result" string holds, read during the event.
const char* g_resultText = nullptr;
std::string g_resultCopy;
void KeepResult(int32_t) {
    const CDS_Map* map = DS_GetMap(g_asyncLoad);
    ScriptValue key = ScriptValue::Undefined();
    ScriptValue_SetString(&key, "result");
    const MapPair* pair = map->Find(&key);
    ScriptValue_Free(&key);
    g_resultText = ScriptValue_GetString(&pair->value);
    g_resultCopy = g_resultText;
}

// A text reply that fills its receive buffer well is handed to the game's string
// as it is (the same block, no copy); a short one, or one cut at a zero byte far
// before its end, is copied, so a big block is not held for a few bytes.
TEST_F(HttpBuiltinsTest, TextRepliesAreHandedOverNotCopied) {
    loopback::HttpServer big([](int fd, const loopback::SeenRequest& request) {
        std::string body(300000, 't');
        if (request.target == "/zero") body[10] = '\0';
        if (request.target == "/short") body = "ttttt";
        loopback::Respond(fd, 200, "", body, false);
    });
    struct Case {
        const char* target;
        size_t length;
        bool handedOver;
    } cases[] = {{"/whole", 300000, true}, {"/zero", 10, false}, {"/short", 5, false}};
    for (const Case& c : cases) {
        const double id = Call("http_get", {big.Url(c.target)}).Real();
        HTTP_REQ_CONTEXT* context = nullptr;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            HTTP_ReapThreads();
            for (context = HTTP.RequestList; context != nullptr && context->id != id; context = context->next) {
            }
            if (context != nullptr && Async_GetState(context) == HTTP_REQ_CONTEXT::kComplete) break;
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_NE(context, nullptr) << c.target;
        const uint8_t* received = context->buffer;
        g_resultText = nullptr;
        Async_DispatchRequests(KeepResult, &g_asyncLoad);
        ASSERT_NE(g_resultText, nullptr) << c.target;
        EXPECT_EQ(g_resultCopy, std::string(c.length, 't')) << c.target;
        EXPECT_EQ(g_resultText == reinterpret_cast<const char*>(received), c.handedOver) << c.target;
    }
    EXPECT_EQ(HTTP_BudgetHeld(), 0);
}

}  // namespace http_builtins_test
}  // namespace filetest
