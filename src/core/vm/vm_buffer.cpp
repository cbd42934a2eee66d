#include "core/vm/vm_buffer.h"

#include "core/memory_manager.h"

VMBuffer::~VMBuffer() {
    if (ownsCode) MEM_FREE(code);
}
