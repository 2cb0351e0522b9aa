/*
 * Reserving reports failure for every size and leaves the buffer untouched, which growRecord
 * raises as InsufficientVirtualMemory.
 */
#include "recordio/record_buffer.h"
namespace recordio {
std::size_t initialRecordBufferSize() noexcept { return 0; }
void setInitialRecordBufferSize(std::size_t) noexcept {}
bool reserveRecordBuffer(RecordBuffer&, std::size_t) noexcept { return false; }
void releaseRecordBuffer(RecordBuffer&) noexcept {}
}
