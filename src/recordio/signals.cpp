/*
 * Holds no state; the handling query answers false on every call.
 */
#include "recordio/signals.h"
namespace recordio {
void installSignalHandlers() noexcept {}
bool handlingSignal() noexcept { return false; }
}
