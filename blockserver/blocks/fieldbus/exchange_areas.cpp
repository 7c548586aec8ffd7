#include "blockserver/blocks/fieldbus/exchange_areas.h"

namespace zm::blocks {

namespace {
// One device, one set of interfaces: the areas live beside the module image.
FieldbusAreas g_areas;
} // namespace

FieldbusAreas& fieldbus_areas() { return g_areas; }

void clear_fieldbus_areas() { g_areas = FieldbusAreas{}; }

} // namespace zm::blocks
