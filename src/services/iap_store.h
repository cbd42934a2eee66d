// The store back end of the in-app purchases: five operations. The texts handed to
// them belong to the caller and live only for the call: a back end keeps copies.
// A back end answers through IAP_PostStoreStatus / IAP_PostResponse
// (services/iap.h), from any thread.
//
// This platform's back end has no store: activation answers at once that the store
// is unavailable (status -1), the other operations do nothing. A scripted back end
// (services/iap_scripted_store.h) answers from a script for tests.
#pragma once

#include <cstdint>

struct IAPStoreBackend {
    void (*activate)();
    void (*purchase)(const char* productId, const char* payload, int32_t purchaseSlot);
    void (*consume)(const char* productId);
    void (*productDetails)(const char* productId);
    void (*restore)();
};

// The back end requests go to; null selects this platform's.
void IAPStore_SetBackend(const IAPStoreBackend* backend);

void IAPStore_Activate();
void IAPStore_Purchase(const char* productId, const char* payload, int32_t purchaseSlot);
void IAPStore_Consume(const char* productId);
void IAPStore_ProductDetails(const char* productId);
void IAPStore_Restore();
