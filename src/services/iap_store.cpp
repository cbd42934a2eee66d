/*
 * Forwards each purchase operation to the selected back end, and supplies a default whose
 * activation posts an unavailable status while its other operations do nothing.
 */
#include "services/iap_store.h"

#include "services/iap.h"

namespace {

void NoStoreActivate() { IAP_PostStoreStatus(-1); }
void NoStorePurchase(const char*, const char*, int32_t) {}
void NoStoreProduct(const char*) {}
void NoStoreRestore() {}

constexpr IAPStoreBackend kNoStore{NoStoreActivate, NoStorePurchase, NoStoreProduct, NoStoreProduct, NoStoreRestore};

// Never null, so the forwarders call through it unchecked. Only the pointer is kept, so an
// installed table must outlive its use here.
const IAPStoreBackend* g_backend = &kNoStore;

}  // namespace

void IAPStore_SetBackend(const IAPStoreBackend* backend) { g_backend = backend != nullptr ? backend : &kNoStore; }

void IAPStore_Activate() { g_backend->activate(); }
void IAPStore_Purchase(const char* productId, const char* payload, int32_t purchaseSlot) {
    g_backend->purchase(productId, payload, purchaseSlot);
}
void IAPStore_Consume(const char* productId) { g_backend->consume(productId); }
void IAPStore_ProductDetails(const char* productId) { g_backend->productDetails(productId); }
void IAPStore_Restore() { g_backend->restore(); }
