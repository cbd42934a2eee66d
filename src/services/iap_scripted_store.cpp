/*
 * Stands in for a store by replaying prepared answers. Installing it routes the store operations
 * to the functions here, which all pass through one routine that logs the call and then posts the
 * matching answers to the purchase response queue. Answers are added after installing, which
 * empties the script, and before the operation they belong to, because an operation with none
 * waiting posts nothing.
 */
#include "services/iap_scripted_store.h"

#include <deque>

#include "services/iap.h"
#include "services/iap_store.h"

namespace {

struct Answer {
    IAPStoreOp op;
    bool status;
    int32_t value;  // the status, or the response type
    std::string json;
    bool hasJson;
};

std::deque<Answer> g_script;
std::vector<IAPScriptedCall> g_calls;

void Run(IAPStoreOp op, const char* product, const char* payload, int32_t slot) {
    g_calls.push_back(IAPScriptedCall{op, product != nullptr ? product : "", payload != nullptr ? payload : "", slot});
    // Answers for other operations are stepped over and kept: with Activate, Purchase, Activate
    // scripted, one Activate call posts the first and third and leaves the Purchase answer.
    for (auto it = g_script.begin(); it != g_script.end();) {
        if (it->op != op) {
            ++it;
            continue;
        }
        if (it->status)
            IAP_PostStoreStatus(it->value);
        else
            IAP_PostResponse(it->value, it->hasJson ? it->json.c_str() : nullptr);
        // Erased only after posting, since the posted text points into this entry.
        it = g_script.erase(it);
    }
}

void Activate() { Run(IAPStoreOp::Activate, nullptr, nullptr, -1); }
void Purchase(const char* product, const char* payload, int32_t slot) {
    Run(IAPStoreOp::Purchase, product, payload, slot);
}
void Consume(const char* product) { Run(IAPStoreOp::Consume, product, nullptr, -1); }
void Details(const char* product) { Run(IAPStoreOp::ProductDetails, product, nullptr, -1); }
void Restore() { Run(IAPStoreOp::Restore, nullptr, nullptr, -1); }

// Filled by position, in the field order of IAPStoreBackend. Consume and Details share a
// signature, so swapping them would still compile.
constexpr IAPStoreBackend kScripted{Activate, Purchase, Consume, Details, Restore};

}  // namespace

void IAPScripted_Install() {
    g_script.clear();
    g_calls.clear();
    IAPStore_SetBackend(&kScripted);
}

void IAPScripted_Remove() {
    g_script.clear();
    g_calls.clear();
    IAPStore_SetBackend(nullptr);
}

void IAPScripted_AnswerStatus(IAPStoreOp op, int32_t status) {
    g_script.push_back(Answer{op, true, status, {}, false});
}

void IAPScripted_Answer(IAPStoreOp op, int32_t type, const char* jsonText) {
    g_script.push_back(Answer{op, false, type, jsonText != nullptr ? jsonText : "", jsonText != nullptr});
}

const std::vector<IAPScriptedCall>& IAPScripted_Calls() { return g_calls; }
