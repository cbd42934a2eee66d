// In-app purchases: the builtin table, the catalogue, request admission by store
// state, deferred requests, the store's answers and their delivery, with this
// platform's store (none) and the scripted store.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "services/iap.h"
#include "services/iap_scripted_store.h"
#include "support/error_capture.h"

namespace iap_test {

// Calls the purchase builtins through their function table with script values built from plain C++
// arguments, and checks return values, logged text, store calls and delivered events. Requests go
// out through a builtin; answers come from the scripted store or are posted by the test, and wait
// in a queue until Step() drains it. Each drained answer reaches Fire while its map exists, and
// Fire copies the content into g_events, because the map is destroyed after the event. Purchase
// state is global to the process, so the fixture resets it around every test.
struct Arg {
    ScriptValue v = ScriptValue::Undefined();
    Arg(double d) { v = ScriptValue::Real(d); }                 // NOLINT: implicit on purpose
    Arg(int d) { v = ScriptValue::Real(d); }                    // NOLINT
    Arg(const char* text) { ScriptValue_NewString(&v, text); }  // NOLINT
    Arg(const Arg& other) { ScriptValue_CopyNew(&v, &other.v); }
    Arg& operator=(const Arg&) = delete;
    ~Arg() { ScriptValue_Free(&v); }
};

// One delivered event: its map's content while the event ran.
struct Event {
    int32_t subtype;
    int32_t index;
    // Holds every value that is not a string. Reading a missing key with [] gives 0 and inserts
    // it, so a check for absence has to use count().
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
};
std::vector<Event> g_events;
// IAP_ProcessResponses writes the current answer's map index here through the pointer Step()
// passes; outside an event it is -1.
int32_t g_asyncLoad = -1;

void Fire(int32_t subtype) {
    Event e{subtype, g_asyncLoad, {}, {}};
    // The map is looked up by index, as a game's event would do it. If there is none, the event is
    // still recorded, with both content maps empty.
    const CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (const MapPair* p = map != nullptr ? map->FindFirst() : nullptr; p != nullptr; p = map->FindNext(&p->key)) {
        const std::string key = ScriptValue_GetString(&p->key);
        if (p->value.IsString())
            e.texts[key] = ScriptValue_GetString(&p->value);
        else
            e.reals[key] = p->value.real;
    }
    g_events.push_back(e);
}

class IapTest : public ::testing::Test {
protected:
    // Runs before the test body because another test in the same program may have left a
    // catalogue, purchases or a scripted store behind.
    void SetUp() override {
        IAP_Reset();
        IAPScripted_Remove();
        g_events.clear();
        g_asyncLoad = -1;
    }
    // Takes the scripted store out again, so that a later test outside this fixture starts with
    // the platform's own store.
    void TearDown() override {
        IAP_Reset();
        IAPScripted_Remove();
    }

    // Finds the builtin by name in the table rather than in the registry, so a test need not
    // register the functions first. An unknown name fails the test without ending it and gives
    // -12345, a value no expectation here uses.
    static double Call(const char* name, std::vector<Arg> args = {}) {
        BuiltinFunction function = nullptr;
        for (int32_t i = 0; i < kIAPFunctionCount; ++i)
            if (std::strcmp(kIAPFunctions[i].name, name) == 0) function = kIAPFunctions[i].function;
        if (function == nullptr) {
            ADD_FAILURE() << "no builtin " << name;
            return -12345;
        }
        std::vector<ScriptValue> values;
        // These are borrowed copies: the Args in the parameter own the values, outlive the call
        // and free them, so nothing in this vector is freed here.
        for (const Arg& a : args) values.push_back(a.v);
        ScriptValue result = ScriptValue::Undefined();
        function(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        // A builtin that leaves its result undefined, or sets something other than a real, also
        // reads as -12345 and so cannot pass for an answer of 0.
        const double answer = result.IsReal() ? result.real : -12345;
        ScriptValue_Free(&result);
        return answer;
    }

    void Step() { IAP_ProcessResponses(Fire, &g_asyncLoad); }

    // A catalogue of the products a and b, activated with the scripted store ready.
    void ReadyStore() {
        IAPScripted_Install();
        // The answer has to be arranged before the activation that uses it up. It is only queued
        // by that call, and the Step() below is what makes the store ready.
        IAPScripted_AnswerStatus(IAPStoreOp::Activate, 0);
        Call("iap_activate", {R"({"a": {"title": "A"}, "b": {"title": "B"}})"});
        Step();
        // A failing ASSERT returns from this helper only; the calling test goes on after it.
        ASSERT_EQ(IAP_State(), IAP_STATE_READY);
        // Drops the activation's own event, so the tests can count theirs from zero.
        g_events.clear();
    }

    // Captures the error output while a test runs. Take() returns the text gathered since the
    // previous Take(), which is why tests call it to discard lines they do not check.
    ErrorCapture errors_;
};

TEST_F(IapTest, RegistersTheFifteenBuiltinsInOrderWithTheirArgumentCounts) {
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"iap_activate", 1},      {"iap_status", 0},          {"iap_acquire", 2},
        {"iap_consume", 1},       {"iap_is_purchased", 1},    {"iap_enumerate_products", 1},
        {"iap_restore_all", 0},   {"iap_product_details", 2}, {"iap_purchase_details", 2},
        {"iap_store_status", 0},  {"iap_event_queue", 0},     {"iap_product_status", 1},
        {"iap_is_downloaded", 1}, {"iap_product_files", 2},   {"iap_files_purchased", 0},
    };
    // Other builtins may be registered already, so count and positions are measured from here.
    const int32_t before = Builtin.Count;
    InitIAPFunctions();
    ASSERT_EQ(Builtin.Count - before, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const BuiltinFunctionEntry* entry = Builtin_Entry(before + static_cast<int32_t>(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, expected[i].first);
        EXPECT_EQ(entry->argumentCount, expected[i].second) << expected[i].first;
    }
}

// A game that destroys the answer map in its event and makes a map of its own there,
// which takes the answer's index, keeps its map after the event.
TEST_F(IapTest, AMapTheGameMakesAtTheAnswersIndexDuringTheEventSurvivesIt) {
    // Static because the event callback is a lambda without captures, which can still reach static
    // locals. They are set again below since they would keep their values if the test were
    // repeated in one run.
    static int32_t answer, made;
    answer = made = -1;
    Call("iap_activate", {R"({"gold": {"title": "Gold"}})"});
    // No store is installed, so the answer delivered here is the activation's failure.
    IAP_ProcessResponses(
        [](int32_t) {
            answer = g_asyncLoad;
            DS_MapDestroy(g_asyncLoad);
            made = DS_MapCreate();
        },
        &g_asyncLoad);
    ASSERT_GE(answer, 0);
    // The new map must have taken the freed index, or the next check would prove nothing. Clean-up
    // that destroyed whatever sits at the answer's index after the event would remove the game's
    // map.
    EXPECT_EQ(made, answer);
    EXPECT_NE(DS_GetMap(made), nullptr);
    DS_MapDestroy(made);
    errors_.Take();
}

TEST_F(IapTest, WithoutAStoreActivationFailsAndLaterRequestsAreIgnored) {
    EXPECT_EQ(Call("iap_status"), -2);
    Call("iap_activate", {R"({"gold": {"title": "Gold"}})"});
    // The state moves in two steps: from -2 to 0 when the request is made, and to -1 only when the
    // queued failure is delivered by Step().
    EXPECT_EQ(Call("iap_status"), 0);
    Step();
    EXPECT_EQ(Call("iap_status"), -1);
    EXPECT_EQ(Call("iap_store_status"), -1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].subtype, 66);
    EXPECT_EQ(g_events[0].reals["type"], 0);
    EXPECT_EQ(g_events[0].reals["status"], -1);
    EXPECT_EQ(g_asyncLoad, -1);
    // The recorded number outlives the map, so it can be used to show that the index no longer
    // leads to one.
    EXPECT_EQ(DS_GetMap(g_events[0].index), nullptr) << "destroyed after its event";
    errors_.Take();

    // The purchase slot is reserved before the request is admitted, so the call returns slot 0
    // although the store never sees the purchase.
    EXPECT_EQ(Call("iap_acquire", {"gold", "p"}), 0);
    Call("iap_consume", {"gold"});
    CDS_Map* details = new CDS_Map();
    const int32_t detailsMap = DS.Maps.Add(details);
    // The details come from the catalogue, so the call succeeds with 1 even though the store
    // request it also makes is ignored.
    EXPECT_EQ(Call("iap_product_details", {"gold", detailsMap}), 1);
    Call("iap_restore_all");
    const std::string ignored = "BILLING: Request ignored; Store is not available\n";
    // One line each for the acquire, the consume, the product details and the restore.
    EXPECT_EQ(errors_.Take(), ignored + ignored + ignored + ignored);
    DS_MapDestroy(detailsMap);

    // A second activation runs again with the same outcome.
    g_events.clear();
    Call("iap_activate", {R"({})"});
    EXPECT_EQ(Call("iap_status"), 0);
    Step();
    EXPECT_EQ(Call("iap_status"), -1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].reals["status"], -1);
}

TEST_F(IapTest, CatalogueFromAListOfMapsAndFromJson) {
    const int32_t first = DS_MapCreate();
    DS_MapAddText(first, "id", "sword");
    DS_MapAddText(first, "title", "Sword");
    DS_MapAddText(first, "price", "$3");
    DS_MapAddText(first, "type", "durable");
    const int32_t second = DS_MapCreate();
    DS_MapAddText(second, "id", "coins");
    DS_MapAddDouble(second, "price", 1.5);
    DS_MapAddText(second, "itemType", "consumable");
    const int32_t list = DS_ListCreate();
    // A negative entry names no map, so three list entries give two products.
    DS_ListAddInt64(list, -1);  // skipped
    ScriptValue v = ScriptValue::Real(first);
    DS.Lists.Get(list)->Add(&v);
    v = ScriptValue::Real(second);
    DS.Lists.Get(list)->Add(&v);

    Call("iap_activate", {list});
    ASSERT_EQ(IAP_ProductCount(), 2);
    const int32_t out = DS_MapCreate();
    // A product can be named by its position in the catalogue or by its id; position 1 is the
    // second map, the coins.
    ASSERT_EQ(Call("iap_product_details", {1, out}), 1);
    const CDS_Map* written = DS_GetMap(out);
    // Reads one key of the output map as text. Reals go through std::to_string, so 0 becomes
    // "0.000000", and a missing key gets a marker of its own so that it differs from an empty
    // string.
    auto text = [&](const char* key) {
        ScriptValue k = ScriptValue::Undefined();
        ScriptValue_NewString(&k, key);
        const MapPair* p = written->Find(&k);
        ScriptValue_Free(&k);
        if (p == nullptr) return std::string("<absent>");
        return p->value.IsString() ? std::string(ScriptValue_GetString(&p->value)) : std::to_string(p->value.real);
    };
    EXPECT_EQ(text("id"), "coins");
    // A numeric price is turned into text with two decimals, 1.5 giving "1.50", while a price
    // given as text, such as "$3" below, stays as written.
    EXPECT_EQ(text("price"), "1.50");
    // This product's map has "itemType" in place of "type"; both spellings end up under "type".
    EXPECT_EQ(text("type"), "consumable");
    EXPECT_EQ(text("title"), "<absent>");
    EXPECT_EQ(text("verified"), std::to_string(0.0));
    ASSERT_EQ(Call("iap_product_details", {"sword", out}), 1);
    EXPECT_EQ(text("title"), "Sword");
    EXPECT_EQ(text("price"), "$3");
    EXPECT_EQ(text("type"), "durable");
    EXPECT_EQ(Call("iap_product_details", {"nothing", out}), 0);
    EXPECT_EQ(Call("iap_product_details", {-1, out}), 0);
    // With two products the valid positions are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(Call("iap_product_details", {2, out}), 0);

    // The map's own order of two keys (its bucket order).
    auto keyOrder = [](const char* x, const char* y) {
        CDS_Map order;
        order.AddByName(x, 0, nullptr);
        order.AddByName(y, 0, nullptr);
        const std::string firstKey = ScriptValue_GetString(&order.FindFirst()->key);
        return firstKey == x ? std::string(x) + " " + y : std::string(y) + " " + x;
    };
    // JSON: each member is a product named by its key; only an object fills it (a
    // plain number is no map index, even when a map lives at that index).
    Call("iap_activate", {(R"({"gold": {"title": "Gold"}, "bare": )" + std::to_string(first) + "}").c_str()});
    // The second activation adds to the catalogue: two products from the list and two from the
    // JSON. No Step() has run in between, so the catalogue is read during the call itself and not
    // when the store answers.
    ASSERT_EQ(IAP_ProductCount(), 4);
    EXPECT_EQ(std::string(IAP_ProductId(2)) + " " + IAP_ProductId(3), keyOrder("gold", "bare"));
    ASSERT_EQ(Call("iap_product_details", {"gold", out}), 1);
    EXPECT_EQ(text("title"), "Gold");
    ASSERT_EQ(Call("iap_product_details", {"bare", out}), 1);
    // The output map held the title "Gold" from the call before, so this also shows that a field
    // the product lacks does not linger from an earlier product.
    EXPECT_EQ(text("title"), "<absent>");

    const int32_t ids = DS_ListCreate();
    Call("iap_enumerate_products", {ids});
    ASSERT_EQ(DS.Lists.Get(ids)->Size(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(ScriptValue_GetString(DS.Lists.Get(ids)->GetItem(i)), IAP_ProductId(i));
    errors_.Take();
    Call("iap_enumerate_products", {ids + 1000});
    EXPECT_NE(errors_.Take().find("Data structure with index does not exist."), std::string::npos);
    for (int32_t m : {first, second, out}) DS_MapDestroy(m);
}

TEST_F(IapTest, AcquireAndLookupsWhileTheStoreIsUnavailable) {
    Call("iap_activate", {R"({"gold": {}})"});
    Step();
    errors_.Take();
    EXPECT_EQ(Call("iap_acquire", {"silver", "p"}), -1);
    EXPECT_EQ(errors_.Take(), "BILLING(R): Error, product silver does not exist\n");
    // A number is taken as a position, and the message prints it as given; for an unknown name the
    // acquire prints the name, but the consume below prints -1.
    EXPECT_EQ(Call("iap_acquire", {5, "p"}), -1);
    EXPECT_EQ(errors_.Take(), "BILLING(R): Error, product 5 does not exist\n");
    Call("iap_consume", {"silver"});
    EXPECT_EQ(errors_.Take(), "BILLING(R): Error, product -1 does not exist\n");

    EXPECT_EQ(Call("iap_acquire", {"gold", "p"}), 0);
    EXPECT_EQ(errors_.Take(), "BILLING: Request ignored; Store is not available\n");
    const char* product = nullptr;
    int32_t state = 0;
    ASSERT_TRUE(IAP_PurchaseInfo(0, &product, &state));
    EXPECT_STREQ(product, "gold");
    // The slot was reserved although the request was ignored, and it stays at -2 because no answer
    // ever set its state. That is why the product does not count as purchased below.
    EXPECT_EQ(state, -2);
    EXPECT_EQ(Call("iap_is_purchased", {"gold"}), 0);
    EXPECT_EQ(Call("iap_is_purchased"), 0);

    const int32_t out = DS_MapCreate();
    EXPECT_EQ(Call("iap_purchase_details", {"no such order", out}), 0);
    // One slot is in use, so both neighbours of index 0 and a very large index have to be turned
    // down by the range check.
    for (int slot : {-1, 1, 1 << 30}) EXPECT_EQ(Call("iap_purchase_details", {slot, out}), 0) << slot;
    EXPECT_EQ(Call("iap_purchase_details", {0, out}), 1);
    EXPECT_EQ(DS_GetMap(out)->Size(), 8);
    DS_MapDestroy(out);
}

// The admission of each kind of request in each store state.
TEST_F(IapTest, AdmissionByStoreState) {
    // Defer queues the request and logs a line, Ignore logs a line without queueing, and Drop does
    // neither. AlreadyLoaded is an activation turned away with a line of its own, and NotTried
    // skips the combination.
    enum Outcome { Execute, Defer, Ignore, Drop, AlreadyLoaded, NotTried };
    struct Row {
        int32_t state;
        Outcome activate, request, restore;
    };
    // State -2 has no catalogue yet: its request column is that of -1.
    const Row rows[] = {
        {-2, Execute, NotTried, Ignore},      {-1, Execute, Ignore, Ignore}, {0, Defer, Defer, Defer},
        {1, AlreadyLoaded, Execute, Execute}, {2, Defer, Defer, Defer},      {3, Drop, Drop, Drop},
    };
    const char* kinds[] = {"activate", "consume", "restore"};
    for (const Row& row : rows) {
        const Outcome outcomes[] = {row.activate, row.request, row.restore};
        for (int kind = 0; kind < 3; ++kind) {
            if (outcomes[kind] == NotTried) continue;
            SCOPED_TRACE(std::string("state ") + std::to_string(row.state) + ", " + kinds[kind]);
            // Every combination is built up from nothing, since the request under test would
            // itself change the state for the next one.
            IAP_Reset();
            IAPScripted_Install();
            // Activating with a store installed and no answer posted leaves state 0. The branches
            // below go on from there: a status of -1 gives state -1 and a status of 0 gives state
            // 1, from which an unanswered consume leads to 2 and an unanswered restore to 3.
            if (row.state != -2) Call("iap_activate", {R"({"a": {}})"});
            if (row.state == -1) {
                IAP_PostStoreStatus(-1);
                Step();
            } else if (row.state >= 1) {
                IAP_PostStoreStatus(0);
                Step();
                if (row.state == 2) Call("iap_consume", {"a"});
                if (row.state == 3) Call("iap_restore_all");
            }
            ASSERT_EQ(IAP_State(), row.state);
            // Reaching the state has already made store calls, so the outcome is judged by the
            // change from these counts.
            const size_t calls = IAPScripted_Calls().size();
            const int32_t deferred = IAP_DeferredCount();
            errors_.Take();

            if (kind == 0) Call("iap_activate", {R"({})"});
            if (kind == 1) Call("iap_consume", {"a"});
            if (kind == 2) Call("iap_restore_all");

            const std::string log = errors_.Take();
            const bool executed = IAPScripted_Calls().size() == calls + 1;
            const bool queued = IAP_DeferredCount() == deferred + 1;
            switch (outcomes[kind]) {
                case Execute:
                    EXPECT_TRUE(executed);
                    EXPECT_EQ(log, "");
                    break;
                case Defer:
                    EXPECT_FALSE(executed);
                    EXPECT_TRUE(queued);
                    EXPECT_EQ(log, "BILLING: Request deferred, store isn't available right now\n");
                    break;
                case Ignore:
                    EXPECT_FALSE(executed);
                    EXPECT_FALSE(queued);
                    EXPECT_EQ(log, "BILLING: Request ignored; Store is not available\n");
                    break;
                case AlreadyLoaded:
                    EXPECT_FALSE(executed);
                    EXPECT_EQ(log, "BILLING: Activate request ignored; Store has already loaded\n");
                    break;
                case Drop:
                    EXPECT_FALSE(executed);
                    EXPECT_FALSE(queued);
                    EXPECT_EQ(log, "");
                    break;
                case NotTried:
                    break;
            }
        }
    }
}

TEST_F(IapTest, DeferredRequestsStartOnePerResponseOnceTheStoreIsReady) {
    IAPScripted_Install();
    Call("iap_activate", {R"({"a": {}, "b": {}})"});
    Call("iap_consume", {"a"});
    Call("iap_consume", {"b"});
    // The activation has not been answered, so both consumes wait and the activation stays the
    // store's only call.
    EXPECT_EQ(IAP_DeferredCount(), 2);
    ASSERT_EQ(IAPScripted_Calls().size(), 1u);
    errors_.Take();

    IAP_PostStoreStatus(0);
    Step();
    EXPECT_EQ(errors_.Take(), "BILLING: Executing deferred request=2\n");
    // The ready status starts just the first waiting request. That consume makes the store busy
    // again, which holds the second back until the next response.
    ASSERT_EQ(IAPScripted_Calls().size(), 2u);
    EXPECT_EQ(IAPScripted_Calls()[1].op, IAPStoreOp::Consume);
    EXPECT_EQ(IAPScripted_Calls()[1].product, "a");
    EXPECT_EQ(IAP_State(), IAP_STATE_BUSY);
    EXPECT_EQ(IAP_DeferredCount(), 1);

    // The answer ends the request even though it says nothing was consumed, and so lets the second
    // consume start.
    IAP_PostResponse(IAP_RESPONSE_CONSUME, R"({"productId": "a", "consumed": "false"})");
    Step();
    ASSERT_EQ(IAPScripted_Calls().size(), 3u);
    EXPECT_EQ(IAPScripted_Calls()[2].product, "b");
    EXPECT_EQ(IAP_DeferredCount(), 0);
}

TEST_F(IapTest, PurchaseResponsesUpdateTheCarriedSlotOrFallBack) {
    ReadyStore();
    // The answer spells the id "A" while the catalogue has "a"; the carried purchaseIndex 0 leads
    // it to the right slot all the same.
    IAPScripted_Answer(IAPStoreOp::Purchase, IAP_RESPONSE_PURCHASE,
                       R"({"productId": "A", "orderId": "o1", "purchaseState": 0, "purchaseIndex": 0,
                           "purchaseTime": 1700000000123, "purchaseToken": "t1", "response": 7})");
    EXPECT_EQ(Call("iap_acquire", {"a", "payload"}), 0);
    ASSERT_EQ(IAPScripted_Calls().back().op, IAPStoreOp::Purchase);
    EXPECT_EQ(IAPScripted_Calls().back().payload, "payload");
    EXPECT_EQ(IAPScripted_Calls().back().slot, 0);
    Step();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].reals["index"], 0);
    EXPECT_EQ(g_events[0].reals["response"], 7);
    // The answer's raw text must not reach the game's map, neither as a text nor as a number.
    EXPECT_EQ(g_events[0].reals.count("json") + g_events[0].texts.count("json"), 0u);
    EXPECT_EQ(IAP_State(), IAP_STATE_READY);
    EXPECT_EQ(IAP_PurchaseCount(), 1);
    EXPECT_EQ(Call("iap_is_purchased", {"A"}), 1);  // the store's spelling of the id is kept

    const int32_t out = DS_MapCreate();
    ASSERT_EQ(Call("iap_purchase_details", {"o1", out}), 1);
    ScriptValue key = ScriptValue::Undefined();
    ScriptValue_NewString(&key, "time");
    // The time in milliseconds does not fit 32 bits, but lies below 2 to the 53rd and so is held
    // exactly by a double.
    EXPECT_EQ(DS_GetMap(out)->Find(&key)->value.real, 1700000000123.0);
    ScriptValue_Free(&key);
    DS_MapDestroy(out);

    // The same order again, carrying a slot of another product: found by its order.
    g_events.clear();
    EXPECT_EQ(Call("iap_acquire", {"b", ""}), 1);
    // Slot 1 belongs to b, so the carried index does not fit product a and the order id o1 leads
    // back to slot 0.
    IAP_PostResponse(IAP_RESPONSE_PURCHASE,
                     R"({"productId": "a", "orderId": "o1", "purchaseIndex": 1, "purchaseState": 0})");
    // No product id: nothing is updated, the carried index is reported.
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, R"({"purchaseIndex": 1, "response": 3})");
    // No order id, no carried slot: the purchased slot of the product, never a pending
    // purchase of another product through its empty order id.
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, R"({"productId": "a", "purchaseIndex": -7, "purchaseState": 0})");
    // A product never bought: a new slot.
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, R"({"productId": "c", "purchaseIndex": 99, "purchaseState": 1})");
    Step();
    // One event for each of the four posted answers. The scripted purchase answer was used up by
    // the first acquire, so the acquire of b adds none.
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].reals["index"], 0);
    EXPECT_EQ(g_events[1].reals["index"], 1);
    EXPECT_EQ(g_events[1].reals["response"], 3);
    EXPECT_EQ(g_events[2].reals["index"], 0);
    EXPECT_EQ(g_events[3].reals["index"], 2);
    const char* product = nullptr;
    int32_t state = 0;
    // The pending purchase of b still has its product and its state of -2, so none of the four
    // answers was written into its slot by mistake.
    ASSERT_TRUE(IAP_PurchaseInfo(1, &product, &state));
    EXPECT_STREQ(product, "b");
    EXPECT_EQ(state, -2);
    ASSERT_TRUE(IAP_PurchaseInfo(2, &product, &state));
    EXPECT_STREQ(product, "c");
}

TEST_F(IapTest, ConsumeResponseWithATokenFreesTheMatchingSlots) {
    ReadyStore();
    Call("iap_acquire", {"a", ""});
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, R"({"productId": "a", "orderId": "o1", "purchaseIndex": 0,
                                                "purchaseState": 0, "purchaseToken": "tok"})");
    Step();
    Call("iap_acquire", {"b", ""});
    // Both purchases carry the same token on purpose: a consume of a must match product and token
    // together, or it would free b's slot too.
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, R"({"productId": "b", "orderId": "o2", "purchaseIndex": 1,
                                                "purchaseState": 0, "purchaseToken": "tok"})");
    Step();
    errors_.Take();
    g_events.clear();

    // Without a token nothing is invalidated.
    Call("iap_consume", {"a"});
    IAP_PostResponse(IAP_RESPONSE_CONSUME, R"({"productId": "a", "consumed": true})");
    Step();
    EXPECT_EQ(Call("iap_is_purchased", {"a"}), 1);
    Call("iap_consume", {"a"});
    // The key and the text value are written in capitals to show that letter case matters for
    // neither; "TRUE" arrives in the event as 1.
    IAP_PostResponse(IAP_RESPONSE_CONSUME, R"({"PRODUCTID": "a", "token": "tok", "consumed": "TRUE"})");
    Step();
    // Both answers report the product as consumed, but only the second, which has a token,
    // invalidates slot 0.
    EXPECT_EQ(errors_.Take(),
              "BILLING(R): Product a has been consumed\n"
              "BILLING(R): Product a has been consumed\n"
              "BILLING(R): Invalidating purchase 0\n");
    EXPECT_EQ(Call("iap_is_purchased", {"a"}), 0);
    EXPECT_EQ(Call("iap_is_purchased", {"b"}), 1);
    EXPECT_FALSE(IAP_PurchaseInfo(0, nullptr, nullptr));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].texts["product"], "a");
    EXPECT_EQ(g_events[1].reals["consumed"], 1);
    // The freed slot is taken again first.
    EXPECT_EQ(Call("iap_acquire", {"b", ""}), 0);
}

TEST_F(IapTest, ProductDetailsResponsesVerifyAndAddProducts) {
    ReadyStore();
    IAPScripted_Answer(IAPStoreOp::ProductDetails, IAP_RESPONSE_DETAILS,
                       R"({"productId": "a", "title": "Ax", "price": "2.00", "price_currency_code": "EUR"})");
    const int32_t out = DS_MapCreate();
    // The call returns 1 at once with what the catalogue holds; the store's fuller answer is
    // merged when Step() delivers it.
    EXPECT_EQ(Call("iap_product_details", {"a", out}), 1);
    Step();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].texts["product"], "a");
    EXPECT_STREQ(IAP_ProductId(static_cast<int32_t>(g_events[0].reals["index"])), "a");
    // Verified now: no second request.
    const size_t calls = IAPScripted_Calls().size();
    EXPECT_EQ(Call("iap_product_details", {"a", out}), 1);
    EXPECT_EQ(IAPScripted_Calls().size(), calls);
    ScriptValue key = ScriptValue::Undefined();
    ScriptValue_NewString(&key, "verified");
    EXPECT_EQ(DS_GetMap(out)->Find(&key)->value.real, 1);
    ScriptValue_Free(&key);

    g_events.clear();
    IAP_PostResponse(IAP_RESPONSE_DETAILS, R"({"productId": "new", "title": "N"})");
    IAP_PostResponse(IAP_RESPONSE_DETAILS, R"({"title": "no id"})");
    Step();
    ASSERT_EQ(g_events.size(), 2u);
    // Products a and b hold positions 0 and 1, so an answer about an unknown product is appended
    // at 2.
    EXPECT_EQ(g_events[0].reals["index"], 2);
    EXPECT_STREQ(IAP_ProductId(2), "new");
    // An answer without an id adds no product; its event carries 0 in place of the name and -1 as
    // the index.
    EXPECT_EQ(g_events[1].reals["product"], 0);
    EXPECT_EQ(g_events[1].reals["index"], -1);
    DS_MapDestroy(out);
}

TEST_F(IapTest, AnswersLackingWhatTheirHandlerReadsAreDeliveredUnhandled) {
    IAPScripted_Install();
    Call("iap_activate", {R"({"a": {}})"});
    IAP_PostResponse(IAP_RESPONSE_PURCHASE, nullptr);
    IAP_PostResponse(IAP_RESPONSE_DETAILS, "not json");
    IAP_PostResponse(99, nullptr);
    // The map is not deleted here: posting hands it to the queue, and it goes the way of the other
    // answers' maps.
    CDS_Map* noStatus = new CDS_Map();
    noStatus->AddByName("type", 0, nullptr);
    IAP_PostResponseMap(noStatus, nullptr);
    Step();
    // An answer that cannot be handled still gives the game its event; it only lacks what a
    // handler would have added, such as the index.
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].reals.count("index"), 0u);
    EXPECT_EQ(g_events[2].reals["type"], 99);
    // The status answer without a status must not count as success or failure, so the activation
    // is still waiting.
    EXPECT_EQ(IAP_State(), IAP_STATE_ACTIVATING);
}

TEST_F(IapTest, AnswersPostedInOneStepArriveInOrderEachInItsOwnMap) {
    IAPScripted_Install();
    Call("iap_activate", {R"({"a": {}})"});
    IAP_PostStoreStatus(0);
    IAP_PostResponse(IAP_RESPONSE_RESTORED, nullptr);
    const int32_t live = DS_MapCreate();  // a map of the game's own survives
    Step();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].reals["type"], 0);
    EXPECT_EQ(g_events[1].reals["type"], 4);
    // Equal indices show that an answer's map is registered just before its own event and
    // destroyed before the next one; registering both up front would give two indices.
    EXPECT_EQ(g_events[0].index, g_events[1].index) << "the first map's entry is free again";
    EXPECT_EQ(DS_GetMap(g_events[1].index), nullptr);
    EXPECT_NE(DS_GetMap(live), nullptr);
    EXPECT_EQ(g_asyncLoad, -1);
    DS_MapDestroy(live);
    g_events.clear();
    Step();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(IapTest, APostingThreadAndTheStepShareTheQueueSafely) {
    constexpr int kPosts = 2000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        // Alternates between no body and an empty object, so that both ways of building an answer
        // run against the draining thread.
        for (int i = 0; i < kPosts; ++i) IAP_PostResponse(IAP_RESPONSE_RESTORED, i % 2 == 0 ? nullptr : "{}");
        done = true;
    });
    while (!done.load()) Step();
    // Answers posted after the loop's last Step() are still queued. Joining first guarantees that
    // the final Step() sees them all, so the count can be exact. g_events needs no lock, since
    // Fire runs on this thread alone.
    poster.join();
    Step();
    EXPECT_EQ(g_events.size(), static_cast<size_t>(kPosts));
}

TEST_F(IapTest, DeprecatedRoutinesEndTheGame) {
    for (const char* name :
         {"iap_event_queue", "iap_product_status", "iap_is_downloaded", "iap_product_files", "iap_files_purchased"}) {
        // Called without arguments even where the table asks for one or two, so the error has to
        // come before any argument is read.
        Call(name);
        EXPECT_NE(errors_.Take().find("IAP routine has been deprecated"), std::string::npos) << name;
    }
    Call("iap_event_queue");
    // Beyond the message, the call marks the run as aborting and requests the abort room, which is
    // what ends the game.
    EXPECT_TRUE(RuntimeError.Aborting);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
    errors_.Take();
}

}  // namespace iap_test
