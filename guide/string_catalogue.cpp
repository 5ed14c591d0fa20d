#include "guide/string_catalogue.h"

namespace guide {

// Every row keeps the invariants the selection relies on.
static_assert([] {
    for (StringNumber n = 1; n <= kStringCount; ++n) {
        const StringEntry& row = LookUpString(n);
        if (row.number != n || row.markCount < 1 || row.markCount > 2) return false;
        if (row.markSlots[0].line != n || row.markSlots[0].fret != 0) return false;
    }
    return true;
}());

}  // namespace guide
