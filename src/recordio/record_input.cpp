/*
 * A formatted read returns at once, with no unit connected and no item stored.
 */
#include "recordio/record_input.h"
namespace recordio {
void readFormatted(std::int32_t, EditList, IoItemList) {}
}
