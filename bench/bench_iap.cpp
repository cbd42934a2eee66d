// The store's purchase answers: 1,000 answers posted and taken through
// IAP_ProcessResponses (parse, purchase table update, the map entered, the event
// fired, the map destroyed) against parsing the same texts and turning them into
// maps in a plain loop.
#include <json-c/json.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/registry/builtin_table.h"
#include "core/value/value.h"
#include "data/ds/ds_map.h"
#include "data/json/json_convert.h"
#include "services/iap.h"
#include "services/iap_scripted_store.h"

namespace {

constexpr int kAnswers = 1000;

// The strings are built on the first call and kept, so both benchmarks read identical bytes. Only
// the time and the token differ between answers: answer 5 carries purchaseTime 1700000000005 and
// token-5, and all of them name purchaseIndex 0.
const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kAnswers; ++i)
            out.push_back(R"({"orderId": "order-1", "productId": "gold", "purchaseIndex": 0, "purchaseState": 0, )"
                          R"("purchaseTime": )" +
                          std::to_string(1700000000000LL + i) + R"(, "purchaseToken": "token-)" + std::to_string(i) +
                          R"(", "developerPayload": "payload", "response": 0})");
        return out;
    }();
    return texts;
}

int32_t g_asyncLoad = -1;
// Raised in both benchmarks, so the plain loop also pays for one count per answer.
int64_t g_fired = 0;
void Fire(int32_t) { ++g_fired; }

// Finds the function by a linear search over the table and calls it without instances, with text
// as its first argument. A name that is not in the table does nothing.
void CallBuiltin(const char* name, const char* text) {
    for (int32_t i = 0; i < kIAPFunctionCount; ++i) {
        if (std::string(kIAPFunctions[i].name) != name) continue;
        ScriptValue args[2] = {ScriptValue::Undefined(), ScriptValue::Undefined()};
        ScriptValue_NewString(&args[0], text);
        ScriptValue_NewString(&args[1], "");
        ScriptValue result = ScriptValue::Undefined();
        kIAPFunctions[i].function(result, nullptr, nullptr, 2, args);
        ScriptValue_Free(&args[0]);
        ScriptValue_Free(&args[1]);
        ScriptValue_Free(&result);
    }
}

// The scripted answer to the activation has to be set before iap_activate is called, and processed
// before the purchase is requested. Setup and the final check stay outside the timed loop.
void BM_ProcessResponses(benchmark::State& state) {
    IAP_Reset();
    IAPScripted_Install();
    IAPScripted_AnswerStatus(IAPStoreOp::Activate, 0);
    CallBuiltin("iap_activate", R"({"gold": {"title": "Gold"}})");
    IAP_ProcessResponses(Fire, &g_asyncLoad);
    CallBuiltin("iap_acquire", "gold");  // slot 0, the slot every answer names
    for (auto _ : state) {
        // All 1,000 answers are queued first and then taken in by one call, so an iteration times
        // the posting too.
        for (const std::string& text : Texts()) IAP_PostResponse(IAP_RESPONSE_PURCHASE, text.c_str());
        IAP_ProcessResponses(Fire, &g_asyncLoad);
    }
    if (IAP_State() != IAP_STATE_READY) state.SkipWithError("the store is not ready");
    IAP_Reset();
    IAPScripted_Remove();
}

void BM_ParseAndMap(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : Texts()) {
            json_object* object = JSON_Parse(text.c_str());
            const int32_t map = JSON_NewMap(object);
            // Drops the parsed object before the map is destroyed; the map is reached by its index
            // alone.
            json_object_put(object);
            ++g_fired;
            DS_MapDestroy(map);
        }
    }
}

BENCHMARK(BM_ProcessResponses)->Name("purchase_answers_1000/iap")->Apply(bench::Repeated);
// The names must match the pair given in main.
BENCHMARK(BM_ParseAndMap)->Name("purchase_answers_1000/json_parse_new_map")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"purchase_answers_1000/iap", "purchase_answers_1000/json_parse_new_map", "(target <= 1.3)"}});
}
