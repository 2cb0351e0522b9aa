#include "recordio/format_fixed.h"
namespace recordio {
void formatFixed(float, std::int32_t w, std::uint8_t, std::int8_t, char* out) noexcept { for (int i = 0; i < w; ++i) out[i] = '*'; }
}
