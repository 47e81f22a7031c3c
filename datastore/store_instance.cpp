// Small accessors of the store instance record.
#include "datastore/store_instance.h"

#include "datastore/words/store_dictionary.h"

namespace kt::store {

uint64_t InstanceTreeSize(const StoreInstance *instance) {
    if (instance == nullptr) return 0;
    return instance->ptDict != nullptr ? instance->ptDict->qwTreeSize : instance->tDataCache.qwLimit;
}

}  // namespace kt::store
