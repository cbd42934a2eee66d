// A store back end that answers from a script, for tests and unattended runs: each
// operation is recorded, then the answers scripted for that operation are posted in
// the order they were added (each answer is used once). Nothing touches a network.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class IAPStoreOp : int32_t { Activate, Purchase, Consume, ProductDetails, Restore };

struct IAPScriptedCall {
    IAPStoreOp op;
    std::string product;  // empty when none was passed
    std::string payload;
    int32_t slot;  // the purchase slot of a purchase, else -1
};

// Makes the scripted store the back end, with an empty script and call record.
void IAPScripted_Install();
// Back to this platform's back end; the script and record are emptied.
void IAPScripted_Remove();

// Answers to post when the operation next runs: a store status, or a response of
// `type` with its JSON text (null for none).
void IAPScripted_AnswerStatus(IAPStoreOp op, int32_t status);
void IAPScripted_Answer(IAPStoreOp op, int32_t type, const char* jsonText);

// What the store was asked, in order.
const std::vector<IAPScriptedCall>& IAPScripted_Calls();
