#include "recordio/decode_fixed.h"
namespace recordio {
DecodeResult decodeFixedPoint(std::string_view, std::uint8_t, std::int8_t) noexcept { return {}; }
}
