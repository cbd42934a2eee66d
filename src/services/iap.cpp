/*
 * Keeps a product catalogue, a table of purchases and a store state for script calls, and talks to
 * the platform store through IAPStore functions. Builtins build request maps that Admit runs,
 * defers or drops by state, and ExecuteRequest passes them to the store. Answers come back through
 * the IAP_Post functions into a locked queue, which IAP_ProcessResponses drains, updating the
 * tables in HandleResponse before it fires the script event. Only that queue is locked, so
 * everything in g_store belongs to the main thread. An answer that makes the store ready also
 * starts the next deferred request.
 */
#include "services/iap.h"

#include <json-c/json.h>
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/json/json_convert.h"
#include "platform/thread/thread.h"
#include "services/iap_store.h"

namespace {

// ---------------------------------------------------------------------------
// Texts

void SetText(char*& field, const char* text) {
    // The old text is freed before the new one is copied, so `text` must not point into the
    // field's own buffer. Passing null just empties the field.
    MEM_FREE(field);
    field = text != nullptr ? String_Dup(text) : nullptr;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Two nulls do not match: a record without an id or token is never found by comparing it with a
// missing one.
bool SameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// An integer from a double: the integer part, or `fallback` for NaN and values
// outside int32 (never an undefined conversion).
int32_t IntOf(double d, int32_t fallback = -1) {
    // The limits sit one past the int32 range because the cast truncates: -2147483648.9 still
    // becomes -2147483648. The test is written as a negation so that NaN, which fails both
    // comparisons, takes the fallback.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return fallback;
    return static_cast<int32_t>(d);
}

// A number value's real; false for anything else.
bool NumberOf(const ScriptValue* value, double* out) {
    // `*out` is written only on success, so callers can preset a default and ignore the answer, as
    // ExecuteRequest does with the purchase slot.
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            *out = value->real;
            return true;
        case KIND_INT32:
            *out = value->v32;
            return true;
        case KIND_INT64:
            *out = static_cast<double>(value->v64);
            return true;
        default:
            return false;
    }
}

// The value of a string key in a map, or null.
const ScriptValue* MapValue(const CDS_Map* map, const char* key) {
    // The lookup needs a script value as key, so a temporary string is built and freed again. The
    // pointer answered refers to the value inside the map's pair and must not be used after the
    // map is gone.
    ScriptValue name = ScriptValue::Undefined();
    ScriptValue_NewString(&name, key);
    const MapPair* pair = map->Find(&name);
    ScriptValue_Free(&name);
    return pair != nullptr ? &pair->value : nullptr;
}

const char* MapText(const CDS_Map* map, const char* key) {
    const ScriptValue* value = MapValue(map, key);
    // A value of another kind counts as missing; a number is not turned into text here.
    return value != nullptr && value->IsString() ? ScriptValue_GetString(value) : nullptr;
}

bool MapNumber(const CDS_Map* map, const char* key, double* out) {
    const ScriptValue* value = MapValue(map, key);
    return value != nullptr && NumberOf(value, out);
}

void Billing(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Billing(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 1023 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes through "%s" so that a percent sign in a product id is not read as a
    // format again.
    MessageConsole->Output("%s", line);
}

// ---------------------------------------------------------------------------
// Records

struct IAPProduct {
    // The record owns its texts, each a separate copy or null. Copying is deleted because two
    // records would then free the same strings; Assign makes real copies.
    char* id = nullptr;
    char* title = nullptr;
    char* description = nullptr;
    char* price = nullptr;
    char* type = nullptr;
    // Set once the store itself has answered with details; until then the texts are what the game
    // supplied.
    bool verified = false;

    IAPProduct() = default;
    IAPProduct(const IAPProduct&) = delete;
    IAPProduct& operator=(const IAPProduct&) = delete;
    ~IAPProduct() { Clear(); }

    void Clear() {
        SetText(id, nullptr);
        SetText(title, nullptr);
        SetText(description, nullptr);
        SetText(price, nullptr);
        SetText(type, nullptr);
    }

    // Replaces every text, also with null where the source has none, so an answer without a price
    // removes the old one. `verified` is left to the caller, and the source must be a different
    // record.
    void Assign(const IAPProduct& from) {
        SetText(id, from.id);
        SetText(title, from.title);
        SetText(description, from.description);
        SetText(price, from.price);
        SetText(type, from.type);
    }

    // Merges the map into the record: keys that are absent or of the wrong kind leave the present
    // text alone, and a missing map changes nothing.
    void ReadMap(int32_t mapIndex) {
        const CDS_Map* map = DS_GetMap(mapIndex);
        if (map == nullptr) return;
        if (const char* t = MapText(map, "id")) SetText(id, t);
        if (const char* t = MapText(map, "title")) SetText(title, t);
        if (const char* t = MapText(map, "description")) SetText(description, t);
        if (const ScriptValue* value = MapValue(map, "price")) {
            double real;
            if (value->IsString()) {
                SetText(price, ScriptValue_GetString(value));
            } else if (NumberOf(value, &real)) {
                // Prices are kept as text, so a number gets two decimals: 1.5 becomes "1.50".
                char text[64];
                std::snprintf(text, sizeof text, "%.2f", real);
                SetText(price, text);
            }
        }
        // "itemType" is consulted only when "type" is absent or not a string.
        if (const char* t = MapText(map, "type")) {
            SetText(type, t);
        } else if (const char* itemType = MapText(map, "itemType")) {
            SetText(type, itemType);
        }
    }

    void ReadJson(json_object* object) {
        if (object == nullptr || !json_object_is_type(object, json_type_object)) return;
        json_object_object_foreach(object, name, value) {
            // Only string members are taken, so a numeric price in the answer is skipped here,
            // unlike in ReadMap. Names match without regard to case.
            if (value == nullptr || !json_object_is_type(value, json_type_string)) continue;
            const char* text = json_object_get_string(value);
            if (strcasecmp(name, "productId") == 0)
                SetText(id, text);
            else if (strcasecmp(name, "title") == 0)
                SetText(title, text);
            else if (strcasecmp(name, "price") == 0)
                SetText(price, text);
            else if (strcasecmp(name, "description") == 0)
                SetText(description, text);
            else if (strcasecmp(name, "type") == 0)
                SetText(type, text);
        }
    }

    void WriteMap(int32_t mapIndex) const {
        if (DS_GetMap(mapIndex) == nullptr) {
            DS_MapClear(mapIndex);  // reports the index once
            return;
        }
        // Emptying the map first keeps keys of an earlier product from surviving. After that,
        // texts that are null leave their key out, while "id" and "verified" are written in each
        // case.
        DS_MapClear(mapIndex);
        DS_MapAddText(mapIndex, "id", OrEmpty(id));
        if (title != nullptr) DS_MapAddText(mapIndex, "title", title);
        if (description != nullptr) DS_MapAddText(mapIndex, "description", description);
        if (price != nullptr) DS_MapAddText(mapIndex, "price", price);
        if (type != nullptr) DS_MapAddText(mapIndex, "type", type);
        DS_MapAddInt(mapIndex, "verified", verified ? 1 : 0);
    }
};

struct IAPPurchase {
    char* orderId = nullptr;
    char* productId = nullptr;
    char* receipt = nullptr;
    char* token = nullptr;
    char* payload = nullptr;
    int32_t response = 0;
    int64_t time = 0;  // milliseconds since 1970 fit only in 64 bits
    // The purchase's own state, replaced by the store's "purchaseState". FindPurchase counts a
    // purchase as owned only when it is 0.
    int32_t state = IAP_STATE_NOT_ACTIVATED;

    IAPPurchase() = default;
    IAPPurchase(const IAPPurchase&) = delete;
    IAPPurchase& operator=(const IAPPurchase&) = delete;
    ~IAPPurchase() { Clear(); }

    // Frees the texts only; response, time and state keep their values.
    void Clear() {
        SetText(orderId, nullptr);
        SetText(productId, nullptr);
        SetText(receipt, nullptr);
        SetText(token, nullptr);
        SetText(payload, nullptr);
    }

    // Copies the whole record, nulls included, so whatever the slot held before is lost. The
    // source must be a different record.
    void Assign(const IAPPurchase& from) {
        SetText(orderId, from.orderId);
        SetText(productId, from.productId);
        SetText(receipt, from.receipt);
        SetText(token, from.token);
        SetText(payload, from.payload);
        response = from.response;
        time = from.time;
        state = from.state;
    }

    // Answers the purchase slot the store carried back, -1 when none.
    int32_t ReadJson(json_object* object) {
        int32_t carried = -1;
        if (object == nullptr || !json_object_is_type(object, json_type_object)) return carried;
        json_object_object_foreach(object, name, value) {
            // A JSON null arrives as a null pointer and leaves the field as it was. Other kinds
            // are accepted: json-c gives a numeric order id 12 as the text "12".
            if (value == nullptr) continue;
            if (strcasecmp(name, "orderId") == 0) {
                SetText(orderId, json_object_get_string(value));
            } else if (strcasecmp(name, "productId") == 0) {
                SetText(productId, json_object_get_string(value));
            } else if (strcasecmp(name, "purchaseState") == 0) {
                state = json_object_get_int(value);
            } else if (strcasecmp(name, "purchaseTime") == 0) {
                const double ms = std::trunc(json_object_get_double(value));
                // The bounds stay just inside the int64 range (about 9.223e18), so the cast is
                // defined; NaN and larger values become 0. Millisecond times near 1.7e12 are far
                // below 2^53 and pass through the double exactly.
                time = ms > -9.2e18 && ms < 9.2e18 ? static_cast<int64_t>(ms) : 0;
            } else if (strcasecmp(name, "purchaseToken") == 0) {
                SetText(token, json_object_get_string(value));
            } else if (strcasecmp(name, "response") == 0) {
                response = json_object_get_int(value);
            } else if (strcasecmp(name, "developerPayload") == 0) {
                SetText(payload, json_object_get_string(value));
            } else if (strcasecmp(name, "receipt") == 0) {
                SetText(receipt, json_object_get_string(value));
            } else if (strcasecmp(name, "purchaseIndex") == 0) {
                // Not part of the record: it is the slot number F_IapAcquire sent along with the
                // request, handed back for OnPurchaseResponse to check.
                carried = json_object_get_int(value);
            }
        }
        return carried;
    }

    void WriteMap(int32_t mapIndex) const {
        if (DS_GetMap(mapIndex) == nullptr) {
            DS_MapClear(mapIndex);
            return;
        }
        // All eight keys are written, with empty text for a null field, so a script can read each
        // one without testing for it first.
        DS_MapClear(mapIndex);
        DS_MapAddText(mapIndex, "product", OrEmpty(productId));
        DS_MapAddText(mapIndex, "order", OrEmpty(orderId));
        DS_MapAddText(mapIndex, "receipt", OrEmpty(receipt));
        DS_MapAddText(mapIndex, "payload", OrEmpty(payload));
        DS_MapAddText(mapIndex, "token", OrEmpty(token));
        DS_MapAddDouble(mapIndex, "status", state);
        DS_MapAddDouble(mapIndex, "time", static_cast<double>(time));
        DS_MapAddDouble(mapIndex, "response", response);
    }
};

// ---------------------------------------------------------------------------
// State

struct PostedResponse {
    // Owned by the queue entry until IAP_ProcessResponses stores it under a map index or IAP_Reset
    // deletes it.
    CDS_Map* map;
    char* jsonText;  // null: no JSON answer
};

// The store's state on the main thread: the catalogue, the purchases and the
// requests waiting for the store.
struct Store {
    // Admit decides by this value; ExecuteRequest and the answer handlers move it on.
    int32_t state = IAP_STATE_NOT_ACTIVATED;
    // Entries are only appended until IAP_Reset, so a product index given to a script keeps its
    // meaning. The table owns the records.
    std::vector<IAPProduct*> products;
    std::vector<IAPPurchase*> purchases;  // null: a free slot
    std::deque<CDS_Map*> deferred;        // requests waiting for the store
};
Store g_store;
// The only table that other threads may reach, by way of Post; the entries own their map and text.
std::vector<PostedResponse> g_responses;  // under the lock

CMutex& ResponseLock() {
    // A function-local static is built on the first call, and C++ makes that construction
    // thread-safe, so no caller can meet an unbuilt mutex.
    static CMutex lock("comsiapevents");
    return lock;
}

int32_t ProductCount() { return static_cast<int32_t>(g_store.products.size()); }
int32_t PurchaseCount() { return static_cast<int32_t>(g_store.purchases.size()); }

// Answers null both for a slot out of range and for a free slot, so callers need one test for the
// two.
IAPPurchase* PurchaseAt(int32_t slot) {
    return slot >= 0 && slot < PurchaseCount() ? g_store.purchases[static_cast<size_t>(slot)] : nullptr;
}

// With duplicate ids the lowest index wins, and a null id finds nothing.
int32_t FindProduct(const char* id) {
    for (int32_t i = 0; i < ProductCount(); ++i)
        if (SameText(g_store.products[static_cast<size_t>(i)]->id, id)) return i;
    return -1;
}

int32_t AppendProduct() {
    // The vector holds pointers, so a record stays at its address when the table grows.
    g_store.products.push_back(new IAPProduct());
    return ProductCount() - 1;
}

// A product given as an index (its integer part, in range) or an id text; else -1.
int32_t ProductIndexArg(const ScriptValue* value) {
    double real;
    if (value->IsString()) return FindProduct(ScriptValue_GetString(value));
    if (!NumberOf(value, &real)) return -1;
    // Truncation goes towards zero: 2.7 names product 2 and -0.5 names product 0, while NaN and
    // huge values become -1 and fail the range test.
    const int32_t index = IntOf(real);
    return index >= 0 && index < ProductCount() ? index : -1;
}

int32_t FindOrder(const char* orderId) {
    for (int32_t i = 0; i < PurchaseCount(); ++i) {
        const IAPPurchase* purchase = g_store.purchases[static_cast<size_t>(i)];
        // Null and empty order ids compare equal here, so an empty id finds the first purchase
        // that has no order yet. OnPurchaseResponse avoids calling this with an empty id for that
        // reason.
        if (purchase != nullptr && std::strcmp(OrEmpty(purchase->orderId), OrEmpty(orderId)) == 0) return i;
    }
    return -1;
}

// A purchase given as a slot (its integer part; the caller checks the range) or an
// order id text; else -1.
int32_t PurchaseIndexArg(const ScriptValue* value) {
    double real;
    if (value->IsString()) return FindOrder(ScriptValue_GetString(value));
    if (!NumberOf(value, &real)) return -1;
    return IntOf(real);
}

// The first purchased (state 0) slot of the product.
int32_t FindPurchase(const char* productId) {
    for (int32_t i = 0; i < PurchaseCount(); ++i) {
        const IAPPurchase* purchase = g_store.purchases[static_cast<size_t>(i)];
        if (purchase != nullptr && purchase->state == 0 && SameText(purchase->productId, productId)) return i;
    }
    return -1;
}

// Takes the lowest free slot before growing the table, so the slot number of a consumed purchase
// comes into use again. With slots 0 and 2 filled and 1 free, the answer is 1.
int32_t NewPurchase() {
    for (int32_t i = 0; i < PurchaseCount(); ++i) {
        if (g_store.purchases[static_cast<size_t>(i)] == nullptr) {
            g_store.purchases[static_cast<size_t>(i)] = new IAPPurchase();
            return i;
        }
    }
    g_store.purchases.push_back(new IAPPurchase());
    return PurchaseCount() - 1;
}

void InvalidatePurchase(const char* productId, const char* token) {
    if (token == nullptr) return;
    for (int32_t i = 0; i < PurchaseCount(); ++i) {
        // A reference to the table entry, so that setting it to null below marks the slot itself
        // as free. The entry is not erased, since that would shift the numbers of later slots that
        // scripts or pending requests hold.
        IAPPurchase*& purchase = g_store.purchases[static_cast<size_t>(i)];
        if (purchase == nullptr || !SameText(purchase->productId, productId) || !SameText(purchase->token, token))
            continue;
        Billing("BILLING(R): Invalidating purchase %d\n", i);
        delete purchase;
        // The loop goes on after a hit: each purchase with the same product and token is removed.
        purchase = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Requests

struct Triple {
    const char* key;
    // Callers give either a number with null text, or 0.0 with a text.
    double real;
    const char* text;
};

// The caller owns the new map and passes it on to Admit or Post, which take it over.
CDS_Map* MakeMap(std::initializer_list<Triple> triples) {
    auto* map = new CDS_Map();
    for (const Triple& t : triples) map->AddByName(t.key, t.real, t.text);
    return map;
}

int32_t RequestType(const CDS_Map* map) {
    double type;
    // Serves requests and answers alike. A missing or non-numeric "type" gives -1.
    return MapNumber(map, "type", &type) ? IntOf(type) : -1;
}

// Starts the request at the store and deletes the map. The state changes first, so that requests
// made while the store works are deferred or dropped by Admit instead of running alongside.
void ExecuteRequest(CDS_Map* map) {
    switch (RequestType(map)) {
        case IAP_REQUEST_ACTIVATE:
            g_store.state = IAP_STATE_ACTIVATING;
            IAPStore_Activate();
            break;
        case IAP_REQUEST_PURCHASE: {
            g_store.state = IAP_STATE_BUSY;
            // Stays -1, meaning no slot, when the map has no usable number under "purchaseIndex".
            double slot = -1;
            MapNumber(map, "purchaseIndex", &slot);
            IAPStore_Purchase(MapText(map, "product"), MapText(map, "payload"), IntOf(slot));
            break;
        }
        case IAP_REQUEST_CONSUME:
            g_store.state = IAP_STATE_BUSY;
            IAPStore_Consume(MapText(map, "product"));
            break;
        case IAP_REQUEST_DETAILS:
            g_store.state = IAP_STATE_BUSY;
            IAPStore_ProductDetails(MapText(map, "product"));
            break;
        case IAP_REQUEST_RESTORE:
            g_store.state = IAP_STATE_RESTORING;
            IAPStore_Restore();
            break;
        default:
            // An unknown type starts nothing at the store, so no answer would come to end a busy
            // state.
            g_store.state = IAP_STATE_READY;
            break;
    }
    // Must follow the store calls, whose text arguments were looked up in this map.
    delete map;
}

enum class RequestKind { Activate, Request, Restore };

constexpr const char* kIgnored = "BILLING: Request ignored; Store is not available\n";

// Runs, defers, ignores or drops the request by the store's state; takes the map.
void Admit(RequestKind kind, CDS_Map* map) {
    switch (g_store.state) {
        case IAP_STATE_NOT_ACTIVATED:
        case IAP_STATE_UNAVAILABLE:
            // After a failed activation the state is unavailable, and a new activate request may
            // try again; other kinds are refused with a line.
            if (kind == RequestKind::Activate) {
                ExecuteRequest(map);
                return;
            }
            Billing("%s", kIgnored);
            break;
        case IAP_STATE_ACTIVATING:
        case IAP_STATE_BUSY:
            Billing("BILLING: Request deferred, store isn't available right now\n");
            // The queue now owns the map, hence the return before the delete at the end. Activate
            // requests are deferred here like the others.
            g_store.deferred.push_back(map);
            return;
        case IAP_STATE_READY:
            if (kind != RequestKind::Activate) {
                ExecuteRequest(map);
                return;
            }
            Billing("BILLING: Activate request ignored; Store has already loaded\n");
            break;
        default:
            break;  // a restore is running: dropped without a line
    }
    delete map;
}

// ---------------------------------------------------------------------------
// Responses

void BecomeReady() {
    g_store.state = IAP_STATE_READY;
    if (g_store.deferred.empty()) return;
    CDS_Map* next = g_store.deferred.front();
    // The request leaves the queue before it runs, because ExecuteRequest deletes it. It also goes
    // straight there and is not judged by Admit a second time.
    g_store.deferred.pop_front();
    Billing("BILLING: Executing deferred request=%d\n", RequestType(next));
    ExecuteRequest(next);
}

void OnProductDetails(CDS_Map* map, json_object* json) {
    // The answer is read into a scratch record first, so nothing in the catalogue changes unless
    // it names a product id.
    IAPProduct fresh;
    fresh.ReadJson(json);
    int32_t index = -1;
    if (fresh.id != nullptr) {
        index = FindProduct(fresh.id);
        // The store may describe a product the game never listed; it joins the catalogue at the
        // end.
        if (index < 0) index = AppendProduct();
        IAPProduct* product = g_store.products[static_cast<size_t>(index)];
        product->Assign(fresh);
        // From now on F_IapProductDetails serves this product without asking the store again.
        product->verified = true;
    }
    map->AddByName("product", 0.0, fresh.id);
    // These keys go into the map the script sees in its event; the index is -1 when the answer had
    // no product id.
    map->AddByName("index", index, nullptr);
}

// Finds the slot an answer belongs to and overwrites it. The carried slot is used if it still
// holds the same product; otherwise the order id decides, then an owned purchase of the product,
// then a new slot. If slot 3 comes back for "gold" but is free, and the answer's order is in slot
// 1, slot 1 is filled.
void OnPurchaseResponse(CDS_Map* map, json_object* json) {
    IAPPurchase fresh;
    const int32_t carried = fresh.ReadJson(json);
    int32_t used = carried;
    if (fresh.productId != nullptr) {
        const IAPPurchase* named = PurchaseAt(carried);
        if (named == nullptr || strcasecmp(OrEmpty(named->productId), fresh.productId) != 0) {
            // A store answer without an order id must not take over another
            // pending purchase through its empty order id.
            used = fresh.orderId != nullptr && fresh.orderId[0] != '\0' ? FindOrder(fresh.orderId) : -1;
            if (used < 0) used = FindPurchase(fresh.productId);
            if (used < 0) used = NewPurchase();
        }
        // Each way to this line leaves `used` at an occupied slot, so the pointer is not null: the
        // carried slot was checked, the searches skip free slots, and NewPurchase creates the
        // record.
        g_store.purchases[static_cast<size_t>(used)]->Assign(fresh);
    }
    map->AddByName("index", used, nullptr);
    map->AddByName("response", fresh.response, nullptr);
}

void OnConsumeResponse(CDS_Map* map, json_object* json) {
    // Both texts are borrowed from the JSON tree, so the caller may release it only after this
    // returns.
    const char* productId = nullptr;
    const char* token = nullptr;
    bool consumed = false;
    if (json_object_is_type(json, json_type_object)) {
        json_object_object_foreach(json, name, value) {
            if (value == nullptr) continue;
            if (strcasecmp(name, "productId") == 0)
                productId = json_object_get_string(value);
            else if (strcasecmp(name, "token") == 0)
                token = json_object_get_string(value);
            else if (strcasecmp(name, "consumed") == 0)
                consumed = strcasecmp(OrEmpty(json_object_get_string(value)), "true") == 0;
        }
    }
    // The answer must say consumed as well as name a product before a slot is freed;
    // InvalidatePurchase in turn does nothing without a token.
    if (productId != nullptr && consumed) {
        Billing("BILLING(R): Product %s has been consumed\n", productId);
        InvalidatePurchase(productId, token);
    }
    map->AddByName("product", 0.0, productId);
    map->AddByName("consumed", consumed ? 1.0 : 0.0, nullptr);
}

// Updates the tables from one answer. A map without a usable "type", or lacking
// what its handler reads, changes nothing.
void HandleResponse(CDS_Map* map, json_object* json) {
    const int32_t type = RequestType(map);
    switch (type) {
        case IAP_RESPONSE_STATUS: {
            double status;
            // Zero means the store is available. Any other status makes it unavailable, and
            // requests already deferred stay queued until a later answer makes it ready.
            if (!MapNumber(map, "status", &status)) return;
            if (status != 0.0)
                g_store.state = IAP_STATE_UNAVAILABLE;
            else
                BecomeReady();
            return;
        }
        case IAP_RESPONSE_DETAILS:
            if (json == nullptr) return;
            OnProductDetails(map, json);
            // Details that arrive during activation do not end it; the status answer does.
            // Otherwise waiting requests would start too early.
            if (g_store.state != IAP_STATE_ACTIVATING) BecomeReady();
            return;
        case IAP_RESPONSE_PURCHASE:
            if (json == nullptr) return;
            OnPurchaseResponse(map, json);
            // A restore can bring several purchases, each as its own answer, so these leave the
            // restoring state alone until the restored answer ends it.
            if (g_store.state != IAP_STATE_ACTIVATING && g_store.state != IAP_STATE_RESTORING) BecomeReady();
            return;
        case IAP_RESPONSE_CONSUME:
            if (json == nullptr) return;
            OnConsumeResponse(map, json);
            BecomeReady();
            return;
        case IAP_RESPONSE_RESTORED:
            BecomeReady();
            return;
        default:
            return;
    }
}

void Post(CDS_Map* map, const char* jsonText) {
    // The text is copied before the lock is taken, which keeps the locked part short and leaves
    // the caller's buffer with the caller. The map is taken over.
    PostedResponse response{map, jsonText != nullptr ? String_Dup(jsonText) : nullptr};
    CMutexLock lock(ResponseLock());
    g_responses.push_back(response);
}

// ---------------------------------------------------------------------------
// Catalogue

void LoadProducts(int32_t listIndex) {
    const CDS_List* list = DS.Lists.Get(listIndex);
    if (list == nullptr) {
        ReportRuntimeError("Data structure with index does not exist.", false);
        return;
    }
    for (int32_t i = 0; i < list->Size(); ++i) {
        double value;
        // Each item is the index of a map describing one product. Writing the test as a negated
        // comparison skips NaN along with negative numbers.
        if (!NumberOf(list->GetItem(i), &value) || !(value >= 0.0)) continue;
        const int32_t product = AppendProduct();
        g_store.products[static_cast<size_t>(product)]->ReadMap(IntOf(value));
    }
}

// Expects an object whose members are products, keyed by id, such as {"gold": {"price": 1.5}}.
void LoadProductsJson(const char* text) {
    const int32_t decoded = JSON_DecodeToMap(text, -1);
    const CDS_Map* map = DS_GetMap(decoded);
    if (map == nullptr) return;
    for (const MapPair* pair = map->FindFirst(); pair != nullptr; pair = map->FindNext(&pair->key)) {
        IAPProduct* product = g_store.products[static_cast<size_t>(AppendProduct())];
        // The key is stored first, so an "id" text inside the member's own map replaces it in
        // ReadMap.
        if (pair->key.IsString()) SetText(product->id, ScriptValue_GetString(&pair->key));
        // Only an object member names a map: a plain number is no map index.
        if (DS_NestedMark(&pair->value) == KIND_FLAG_MAP) {
            double index;
            if (NumberOf(&pair->value, &index)) product->ReadMap(IntOf(index));
        }
    }
    // The decoded map was only a carrier: the products hold their own copies of its texts.
    DS_MapDestroy(decoded);
}

// ---------------------------------------------------------------------------
// Builtins

void F_IapActivate(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    double list;
    // A string is JSON text and a number is a list index; any other kind adds no products but
    // still activates. The products are added before Admit looks at the state.
    if (args[0].IsString())
        LoadProductsJson(ScriptValue_GetString(&args[0]));
    else if (NumberOf(&args[0], &list))
        LoadProducts(ZQGI32(args, 0));
    Admit(RequestKind::Activate, MakeMap({{"type", IAP_REQUEST_ACTIVATE, nullptr}}));
}

void F_IapStatus(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, g_store.state);
}

void F_IapAcquire(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Set first, so that each early return below reports failure.
    ScriptValue_SetReal(&result, -1.0);
    if (argc < 2) return;
    const char* payload = ZQGS(args, 1);
    const int32_t product = ProductIndexArg(&args[0]);
    if (product < 0) {
        // Both branches yield a new string, so one free suits either.
        char* named =
            args[0].IsString() ? String_Dup(ScriptValue_GetString(&args[0])) : ScriptValue_ToNewText(&args[0]);
        Billing("BILLING(R): Error, product %s does not exist\n", OrEmpty(named));
        MEM_FREE(named);
        return;
    }
    // The slot is reserved before the request is built, so that its number can travel with the
    // request and come back in the answer. The script gets the same number at once, before the
    // store has answered.
    const int32_t slot = NewPurchase();
    const char* id = g_store.products[static_cast<size_t>(product)]->id;
    // OnPurchaseResponse accepts the carried slot only if its product id matches, so the id must
    // be in place before any answer.
    SetText(g_store.purchases[static_cast<size_t>(slot)]->productId, OrEmpty(id));
    Admit(RequestKind::Request, MakeMap({{"type", IAP_REQUEST_PURCHASE, nullptr},
                                         {"product", 0.0, OrEmpty(id)},
                                         {"payload", 0.0, OrEmpty(payload)},
                                         {"purchaseIndex", static_cast<double>(slot), nullptr}}));
    ScriptValue_SetReal(&result, slot);
}

void F_IapConsume(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    const int32_t product = ProductIndexArg(&args[0]);
    if (product < 0) {
        Billing("BILLING(R): Error, product %d does not exist\n", -1);
        return;
    }
    Admit(RequestKind::Request,
          MakeMap({{"type", IAP_REQUEST_CONSUME, nullptr},
                   {"product", 0.0, OrEmpty(g_store.products[static_cast<size_t>(product)]->id)}}));
}

void F_IapIsPurchased(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc < 1) return;
    // Takes a product id and needs a purchase in state 0; a slot still waiting for its answer does
    // not count unless its state is 0.
    ScriptValue_SetReal(&result, FindPurchase(ZQGS(args, 0)) >= 0 ? 1.0 : 0.0);
}

void F_IapEnumerateProducts(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    CDS_List* list = DS.Lists.Get(ZQGI32(args, 0));
    if (list == nullptr) {
        ReportRuntimeError("Data structure with index does not exist.", false);
        return;
    }
    for (const IAPProduct* product : g_store.products) {
        ScriptValue id = ScriptValue::Undefined();
        // A product without an id adds an empty text, so that positions in a list that began empty
        // match product indexes.
        ScriptValue_NewString(&id, OrEmpty(product->id));
        list->Add(&id);
        ScriptValue_Free(&id);
    }
}

void F_IapRestoreAll(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    Admit(RequestKind::Restore, MakeMap({{"type", IAP_REQUEST_RESTORE, nullptr}}));
}

void F_IapProductDetails(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc < 2) return;
    const int32_t index = ProductIndexArg(&args[0]);
    if (index < 0) return;
    const IAPProduct* product = g_store.products[static_cast<size_t>(index)];
    // The request only asks for newer details. The map is filled at once with what the catalogue
    // holds, and the store's answer arrives in a later event; the "verified" key tells the script
    // which it has.
    if (!product->verified)
        Admit(RequestKind::Request,
              MakeMap({{"type", IAP_REQUEST_DETAILS, nullptr}, {"product", 0.0, OrEmpty(product->id)}}));
    // The request may have changed nothing in the table: the product is still there.
    g_store.products[static_cast<size_t>(index)]->WriteMap(ZQGI32(args, 1));
    ScriptValue_SetReal(&result, 1.0);
}

void F_IapPurchaseDetails(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc < 2) return;
    // PurchaseIndexArg does not check the range of a numeric slot; PurchaseAt does, and also turns
    // away free slots.
    const IAPPurchase* purchase = PurchaseAt(PurchaseIndexArg(&args[0]));
    if (purchase == nullptr) return;
    // The map index is rounded, not truncated: 2.9 gives 3, and in the default rounding mode a
    // half goes to the even neighbour, so 2.5 gives 2. IntOf turns NaN and values outside int32
    // into -1.
    const double map = std::nearbyint(ZQGR(args, 1));
    purchase->WriteMap(IntOf(map));
    ScriptValue_SetReal(&result, 1.0);
}

// Keeps retired names in the table, so that a call to one shows this message.
void F_IapDeprecated(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    Error_Show("IAP routine has been deprecated", true);
}

}  // namespace

// Two names share the status handler. Handlers that read arguments check `argc` themselves before
// doing so.
const BuiltinFunctionDef kIAPFunctions[] = {
    {"iap_activate", F_IapActivate, 1},
    {"iap_status", F_IapStatus, 0},
    {"iap_acquire", F_IapAcquire, 2},
    {"iap_consume", F_IapConsume, 1},
    {"iap_is_purchased", F_IapIsPurchased, 1},
    {"iap_enumerate_products", F_IapEnumerateProducts, 1},
    {"iap_restore_all", F_IapRestoreAll, 0},
    {"iap_product_details", F_IapProductDetails, 2},
    {"iap_purchase_details", F_IapPurchaseDetails, 2},
    {"iap_store_status", F_IapStatus, 0},
    {"iap_event_queue", F_IapDeprecated, 0},
    {"iap_product_status", F_IapDeprecated, 1},
    {"iap_is_downloaded", F_IapDeprecated, 1},
    {"iap_product_files", F_IapDeprecated, 2},
    {"iap_files_purchased", F_IapDeprecated, 0},
};
const int32_t kIAPFunctionCount = static_cast<int32_t>(sizeof kIAPFunctions / sizeof kIAPFunctions[0]);

void InitIAPFunctions() {
    // Called for its side effect: the mutex exists once this returns, instead of being built by
    // the first post.
    ResponseLock();
    Function_AddTable(kIAPFunctions);
}

// A status of 0 makes the store ready and any other value makes it unavailable, once the answer is
// processed.
void IAP_PostStoreStatus(int32_t status) {
    Post(MakeMap({{"type", IAP_RESPONSE_STATUS, nullptr}, {"status", static_cast<double>(status), nullptr}}), nullptr);
}

void IAP_PostResponse(int32_t type, const char* jsonText) {
    Post(MakeMap({{"type", static_cast<double>(type), nullptr}}), jsonText);
}

// Takes ownership of the map, which needs a numeric "type" for HandleResponse to act on it. With a
// null map nothing is queued.
void IAP_PostResponseMap(CDS_Map* map, const char* jsonText) {
    if (map != nullptr) Post(map, jsonText);
}

// Handles the queued answers in order: each map gets an index, updates the tables, is shown to the
// script through `asyncLoad` and `fire`, and is then destroyed. The event fires even when the
// answer changed nothing. Must run on the main thread, since it works on g_store.
void IAP_ProcessResponses(void (*fire)(int32_t subtype), int32_t* asyncLoad) {
    std::vector<PostedResponse> taken;
    {
        CMutexLock lock(ResponseLock());
        if (g_responses.empty()) return;
        // The whole queue is taken in one step and handled without the lock, so store calls and
        // event code can post freely. Answers posted meanwhile wait for the next call.
        taken.swap(g_responses);
    }
    for (const PostedResponse& response : taken) {
        const int32_t index = DS_AllocMapIndex();
        DS.Maps.Store(index, response.map);
        // Noted while the map certainly exists; after the event the pointer may be stale, so only
        // the index and this number are used to recognise it.
        const uint64_t serial = response.map->Serial();
        json_object* json = response.jsonText != nullptr ? JSON_Parse(response.jsonText) : nullptr;
        MEM_FREE(response.jsonText);
        // Comes before the event, so the script finds the tables updated and the added keys in its
        // map.
        HandleResponse(response.map, json);
        // Only now is the tree released, because handlers borrow texts from it.
        if (json != nullptr) json_object_put(json);
        if (asyncLoad != nullptr) *asyncLoad = index;
        if (fire != nullptr) fire(IAP_ASYNC_EVENT);
        // Only the answer map itself: a game that destroyed it in its event may have
        // made a map of its own at the same index since.
        if (const CDS_Map* map = DS.Maps.Get(index); map != nullptr && map->Serial() == serial) DS_MapDestroy(index);
        // Resets the index after the event, so it does not go on naming a destroyed map.
        if (asyncLoad != nullptr) *asyncLoad = -1;
    }
}

int32_t IAP_State() { return g_store.state; }
int32_t IAP_ProductCount() { return ProductCount(); }
// The text stays owned by the catalogue and lasts until the product is updated or the store is
// reset. Null means an index out of range or a product without an id.
const char* IAP_ProductId(int32_t index) {
    return index >= 0 && index < ProductCount() ? g_store.products[static_cast<size_t>(index)]->id : nullptr;
}
int32_t IAP_PurchaseCount() { return PurchaseCount(); }
// Either output may be null if it is not wanted, and neither is written when the slot is free or
// out of range. The id is borrowed from the purchase record.
bool IAP_PurchaseInfo(int32_t slot, const char** productId, int32_t* state) {
    const IAPPurchase* purchase = PurchaseAt(slot);
    if (purchase == nullptr) return false;
    if (productId != nullptr) *productId = purchase->productId;
    if (state != nullptr) *state = purchase->state;
    return true;
}
int32_t IAP_DeferredCount() { return static_cast<int32_t>(g_store.deferred.size()); }

// Returns everything to the starting state, including answers not yet processed. Main thread only,
// as it frees g_store without a lock.
void IAP_Reset() {
    std::vector<PostedResponse> taken;
    {
        CMutexLock lock(ResponseLock());
        taken.swap(g_responses);
    }
    for (const PostedResponse& response : taken) {
        // A queued map has no map index yet, so nothing else would free it.
        delete response.map;
        MEM_FREE(response.jsonText);
    }
    for (CDS_Map* map : g_store.deferred) delete map;
    for (IAPProduct* product : g_store.products) delete product;
    for (IAPPurchase* purchase : g_store.purchases) delete purchase;
    // Must come after the deletes: the containers hold raw pointers, and replacing them frees no
    // records.
    g_store = Store{};
}
