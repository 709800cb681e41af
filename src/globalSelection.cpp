#include "globalSelection.h"

#include <stdexcept>

namespace Vesk_v3 {

namespace {
std::shared_ptr<ObservableSelection> veskGlobalSelection;
} // namespace

void GlobalSelection::initializeInstance(const std::shared_ptr<ObservableSelection>& selection) {
    if (veskGlobalSelection && selection)
        throw std::invalid_argument("Cannot initialize global selection more than once.");
    veskGlobalSelection = selection;
}

const std::shared_ptr<ObservableSelection>& GlobalSelection::get() {
    return veskGlobalSelection;
}

} // namespace Vesk_v3
