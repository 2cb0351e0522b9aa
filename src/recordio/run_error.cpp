#include "recordio/run_error.h"
#include <cstdlib>
// placeholder until the module is written
namespace recordio {
void raiseRunError(const RunError&) { std::abort(); }
void raiseSevereRunError(const RunError& e) { raiseRunError(e); std::abort(); }
void endRun(std::int32_t status) { std::exit(status); }
}
