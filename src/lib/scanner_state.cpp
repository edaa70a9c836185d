/*
 * Stores the user-active flag as a relaxed atomic, which orders no other data.
 */
#include "lib/scanner_state.h"

namespace lib {

void set_thumbnail_user_active(bool is_active) {
    THUMBNAIL_USER_ACTIVE.store(is_active, std::memory_order_relaxed);
}

}  // namespace lib
