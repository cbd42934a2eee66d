/*
 * Frees a buffer's decoded form, and its bytes when owned.
 */
#include "core/vm/vm_buffer.h"

#include "core/memory_manager.h"
#include "core/vm/vm_decode.h"

VMBuffer::~VMBuffer() {
    VM_FreeDecoded(this);
    if (ownsCode) MEM_FREE(code);
}
