// HTTP requests: 1,000 GETs of a 64 KiB body from a loopback server through the
// request path (HTTP_Get, the workers, the reaper and the drain), against the same
// transfers done with libcurl:
//   - at once: the path's eight workers side by side as a game runs them, its
//     replies collected once per frame (the reaper and the drain run at the end of
//     each frame, which then sleeps to the next), against libcurl's multi
//     interface with the same eight transfers at a time, driven in the same frames
//     (it waits on its sockets until the frame ends, then collects the finished
//     transfers and starts the waiting ones, as the reaper does);
//   - one at a time: each reply waited for before the next request, against one
//     easy handle in a plain loop; this shows the path's own cost per transfer.
// The frame is 1 ms: short enough that the transfers, not the frames, set the pace.
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "data/ds/ds_map.h"
#include "services/http_request.h"
#include "support/http_server.h"

namespace {

constexpr int kRequests = 1000;
constexpr size_t kBodySize = 64 * 1024;
constexpr int kAtOnce = 8;  // the request path's workers
constexpr std::chrono::microseconds kFrame{1000};

loopback::HttpServer& Server() {
    static loopback::HttpServer server([](int fd, const loopback::SeenRequest&) {
        static const std::string body(kBodySize, 'v');
        loopback::Respond(fd, 200, "Content-Type: application/octet-stream\r\n", body);
    });
    return server;
}

int32_t g_asyncLoad = -1;
int g_delivered = 0;
size_t g_bytes = 0;

// What a text reply's completion does: the event map of the reply.
int32_t Done(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
    g_bytes += static_cast<size_t>(context->received);
    ++g_delivered;
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"status", context->received > 0 ? 0.0 : -1.0, nullptr},
                             {"http_status", static_cast<double>(context->httpStatus), nullptr}});
    return 62;
}

// The event itself (progress events too) has no listener here.
void Fire(int32_t) {}

void BM_RequestPath(benchmark::State& state) {
    const std::string url = Server().Url("/body");
    for (auto _ : state) {
        g_delivered = 0;
        g_bytes = 0;
        for (int i = 0; i < kRequests; ++i) HTTP_Get(url.c_str(), 0, Done, nullptr, nullptr);
        auto frameEnd = std::chrono::steady_clock::now();
        while (g_delivered < kRequests) {
            frameEnd += kFrame;
            std::this_thread::sleep_until(frameEnd);
            HTTP_ReapThreads();
            Async_DispatchRequests(Fire, &g_asyncLoad);
        }
        if (g_bytes != kRequests * kBodySize) {
            std::fprintf(stderr, "request path: %zu of %zu bytes\n", g_bytes, kRequests * kBodySize);
            state.SkipWithError("short replies");
        }
    }
}

// One request at a time: the path's own cost per transfer, with no overlap.
void BM_RequestPathSequential(benchmark::State& state) {
    const std::string url = Server().Url("/body");
    for (auto _ : state) {
        g_delivered = 0;
        g_bytes = 0;
        for (int i = 0; i < kRequests; ++i) {
            HTTP_Get(url.c_str(), 0, Done, nullptr, nullptr);
            while (g_delivered <= i) {
                HTTP_ReapThreads();
                Async_DispatchRequests(Fire, &g_asyncLoad);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        if (g_bytes != kRequests * kBodySize) state.SkipWithError("short replies");
    }
}

size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::vector<char>*>(user)->insert(static_cast<std::vector<char>*>(user)->end(), data,
                                                  data + size * count);
    return size * count;
}

void BM_CurlEasyLoop(benchmark::State& state) {
    const std::string url = Server().Url("/body");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    std::vector<char> body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
    for (auto _ : state) {
        size_t bytes = 0;
        for (int i = 0; i < kRequests; ++i) {
            body.clear();
            if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
            bytes += body.size();
        }
        if (bytes != kRequests * kBodySize) state.SkipWithError("short replies");
    }
    curl_easy_cleanup(curl);
}

// The anchor of the path at once: libcurl's multi interface, eight transfers at a
// time, in the same frames (see the top of the file).
void BM_CurlMultiFrames(benchmark::State& state) {
    const std::string url = Server().Url("/body");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    struct Transfer {
        CURL* curl = nullptr;
        std::vector<char> body;
    };
    std::vector<Transfer> transfers(kAtOnce);
    for (Transfer& t : transfers) {
        t.curl = curl_easy_init();
        curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t.body);
        curl_easy_setopt(t.curl, CURLOPT_NOPROXY, "127.0.0.1");
        curl_easy_setopt(t.curl, CURLOPT_PRIVATE, &t);
    }
    for (auto _ : state) {
        int started = 0;
        int done = 0;
        size_t bytes = 0;
        std::vector<Transfer*> idle;
        for (Transfer& t : transfers) idle.push_back(&t);
        const auto startIdle = [&] {
            while (!idle.empty() && started < kRequests) {
                Transfer* t = idle.back();
                idle.pop_back();
                t->body.clear();
                curl_multi_add_handle(multi, t->curl);
                ++started;
            }
        };
        startIdle();
        auto frameEnd = std::chrono::steady_clock::now();
        while (done < kRequests) {
            frameEnd += kFrame;
            // The frame: the transfers run while the loop waits on their sockets.
            for (;;) {
                int running = 0;
                curl_multi_perform(multi, &running);
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(frameEnd - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                curl_multi_poll(multi, nullptr, 0, static_cast<int>(left.count()), nullptr);
            }
            std::this_thread::sleep_until(frameEnd);
            // Its end: the finished transfers collected, the waiting ones started.
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
                if (message->data.result != CURLE_OK) state.SkipWithError("transfer failed");
                curl_multi_remove_handle(multi, message->easy_handle);
                bytes += t->body.size();
                ++done;
                idle.push_back(t);
            }
            startIdle();
        }
        if (bytes != kRequests * kBodySize) state.SkipWithError("short replies");
    }
    for (Transfer& t : transfers) curl_easy_cleanup(t.curl);
    curl_multi_cleanup(multi);
}

#define HTTP_OPTIONS ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_CurlEasyLoop)->Name("get_1000x64KiB/curl_easy") HTTP_OPTIONS;
BENCHMARK(BM_CurlMultiFrames)->Name("get_1000x64KiB/curl_multi_8") HTTP_OPTIONS;
BENCHMARK(BM_RequestPath)->Name("get_1000x64KiB/request_path") HTTP_OPTIONS;
BENCHMARK(BM_RequestPathSequential)->Name("get_1000x64KiB/request_path_one_at_a_time") HTTP_OPTIONS;

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"get_1000x64KiB/request_path", "get_1000x64KiB/curl_multi_8", "(target <= 1.5)"},
         {"get_1000x64KiB/request_path_one_at_a_time", "get_1000x64KiB/curl_easy", "(target <= 1.5)"}});
    HTTP_StopWorkers();
    HTTP_FreeRequests();
    Server().Stop();
    return status;
}
