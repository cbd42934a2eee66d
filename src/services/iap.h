// In-app purchases: the product catalogue, the purchase table, requests admitted by
// the store's state (run, deferred until the store is ready, or ignored), the store's
// answers queued and handled once per step, and the iap_* builtins.
//
// Requests go to a store back end (services/iap_store.h) as small maps; the back end
// answers by posting response maps, from any thread, to a queue guarded by the
// "comsiapevents" lock. Once per step IAP_ProcessResponses updates the tables from
// them and hands each map to the game as an Other 66 event in `async_load`.
//
// Everything but the posting functions runs on the main thread.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

class CDS_Map;

// The store's state (iap_status).
constexpr int32_t IAP_STATE_NOT_ACTIVATED = -2;
constexpr int32_t IAP_STATE_UNAVAILABLE = -1;
constexpr int32_t IAP_STATE_ACTIVATING = 0;
constexpr int32_t IAP_STATE_READY = 1;
constexpr int32_t IAP_STATE_BUSY = 2;  // purchase, consume or product details running
constexpr int32_t IAP_STATE_RESTORING = 3;

// Request and response "type" values.
constexpr int32_t IAP_REQUEST_ACTIVATE = 0;
constexpr int32_t IAP_REQUEST_PURCHASE = 1;
constexpr int32_t IAP_REQUEST_CONSUME = 2;
constexpr int32_t IAP_REQUEST_DETAILS = 3;
constexpr int32_t IAP_REQUEST_RESTORE = 4;
constexpr int32_t IAP_RESPONSE_STATUS = 0;
constexpr int32_t IAP_RESPONSE_DETAILS = 1;
constexpr int32_t IAP_RESPONSE_PURCHASE = 2;
constexpr int32_t IAP_RESPONSE_CONSUME = 3;
constexpr int32_t IAP_RESPONSE_RESTORED = 4;

// The asynchronous event number of the store's answers.
constexpr int32_t IAP_ASYNC_EVENT = 66;

// The builtins in registration order.
extern const BuiltinFunctionDef kIAPFunctions[];
extern const int32_t kIAPFunctionCount;

// Creates the response lock and registers the iap_* builtins (the InAppPurchase
// family's registrar).
void InitIAPFunctions();

// Once per step on the main thread: takes every posted answer in posting order,
// updates the tables from it, sets *asyncLoad to its map's index, calls fire(66)
// and destroys the map (unless the game already did); *asyncLoad is -1 afterwards.
void IAP_ProcessResponses(void (*fire)(int32_t subtype), int32_t* asyncLoad);

// Posting, from any thread. A store status answer {"type" 0, "status" status}.
void IAP_PostStoreStatus(int32_t status);
// An answer {"type" type} with the JSON text the handler reads (null: none). The
// text is parsed on the main thread when the answer is handled; the parsed object
// never appears in the map the game sees.
void IAP_PostResponse(int32_t type, const char* jsonText);
// An answer map built by the back end (taken over), with its JSON text or null.
void IAP_PostResponseMap(CDS_Map* map, const char* jsonText);

// Read-only views for tests and diagnostics (main thread).
int32_t IAP_State();
int32_t IAP_ProductCount();
// The product's id, or null for an index outside the table (or a product without id).
const char* IAP_ProductId(int32_t index);
int32_t IAP_PurchaseCount();
// The purchase's product id and state; false for a free or out-of-range slot.
bool IAP_PurchaseInfo(int32_t slot, const char** productId, int32_t* state);
int32_t IAP_DeferredCount();

// Back to the start of a run: no products, no purchases, nothing queued, state -2.
void IAP_Reset();
