#include "recordio/edit_walker.h"
namespace recordio {
EditWalker::EditWalker(EditList list, IoItemList items) noexcept : list_(list), items_(items) {}
WalkStop EditWalker::nextStop() noexcept { return {}; }
}
