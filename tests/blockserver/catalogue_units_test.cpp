// The catalogue together with the block units that are built: every enumerated value
// accepts exactly what its choice walk lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/server_state.h"
#include "include/zb84_blockserver.h"

namespace zm::blockserver {
namespace {

// Every enumerated value whose callbacks are built accepts exactly what its choice walk lists.
TEST(CatalogueUnits, EnumeratedRecordsAcceptTheirWalk) {
    for (int t = 1; t < 256; ++t) {
        const CatalogueRow& r = catalogue_row(t);
        if (r.block_template == nullptr || dll_set_function(t) != 0) {
            continue;
        }
        for (int n = 0; n < r.short_params + r.short_configs; ++n) {
            const ShortLimitRecord& rec = r.limits.shorts[n];
            if (!rec.enumerated() || rec.first_fn == nullptr || rec.next_fn == nullptr) {
                continue;
            }
            const bool param = n < r.short_params;
            const int kind = param ? ZB84_SHORT_PARAM : ZB84_SHORT_CONFIG;
            const int index = param ? n : n - r.short_params;
            std::vector<int> walk;
            int16_t v = 0;
            char s[ZB84_TEXT_BUFFER];
            char l[ZB84_TEXT_BUFFER];
            ASSERT_EQ(dll_get_value_first(kind, index, &v, s, l), 0) << "type " << t;
            do {
                walk.push_back(v);
            } while (dll_get_value_next(&v, s, l) == 0 && walk.size() < 1000);
            for (int x = -50; x <= walk.back() + 50; ++x) {
                const bool listed = std::find(walk.begin(), walk.end(), x) != walk.end();
                EXPECT_EQ(check_short_limits(static_cast<int16_t>(x), &rec, kScratchInstance) == 1, listed)
                    << "type " << t << " value " << n << " choice " << x;
            }
        }
    }
}

} // namespace
} // namespace zm::blockserver
