#include "recordio/traceback.h"
namespace recordio {
void primeTraceback() noexcept {}
std::size_t appendTraceback(char*, std::size_t used, std::size_t) noexcept { return used; }
}
