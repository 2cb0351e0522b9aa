/*
 * Hands back an empty view for any unit, which stays untouched.
 */
#include "recordio/input_buffer.h"
namespace recordio {
std::string_view fetchRecord(UnitFile&) { return {}; }
}
