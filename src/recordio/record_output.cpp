#include "recordio/record_output.h"
namespace recordio {
void writeFormatted(std::int32_t, EditList, IoItemList) {}
}
