// SPDX-License-Identifier: MIT
// The read transfers of the table's two lists, by their plans, compiled
// here and nowhere else (input_table.cpp declares them extern), apart from
// the link-time optimisation (CMakeLists.txt), so that their unrolled stops
// are a compilation unit of their own. A failed read is reported once its
// transfer has returned, and a traceback reads the debugging information of
// the units of the frames it meets only: the many inlined steps of these
// transfers are never read.
#include "merge/input_table.h"
#include "recordio/transfer/record_input.h"

template recordio::ReadLoopEnd recordio::readLoop<merge::SKIP_EDITS>(recordio::UnitFile&,
                                                                     recordio::PlannedList<merge::SKIP_EDITS>,
                                                                     recordio::IoItemList,
                                                                     recordio::StopAtBadField&) noexcept;
template recordio::ReadLoopEnd recordio::readLoop<merge::ROW_EDITS>(recordio::UnitFile&,
                                                                    recordio::PlannedList<merge::ROW_EDITS>,
                                                                    recordio::IoItemList,
                                                                    recordio::StopAtBadField&) noexcept;
