#include "recordio/read_cursor.h"
namespace recordio {
void skipRight(ReadCursor&, std::int32_t) noexcept {}
std::string_view takeNumericField(ReadCursor&, std::int32_t, char*) noexcept { return {}; }
}
