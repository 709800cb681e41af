#include "namedSelection.h"

#include <map>

namespace Vesk_v3 {

namespace {
std::map<std::string, std::shared_ptr<Selection>> gNamedSelections;
} // namespace

std::shared_ptr<Selection>& NamedSelection::get(const std::string& name) {
    const auto [entry, inserted] = gNamedSelections.try_emplace(name);
    if (inserted) {
        try {
            entry->second = std::make_shared<Selection>();
        } catch (...) {
            gNamedSelections.erase(entry);
            throw;
        }
    }
    return entry->second;
}

void NamedSelection::remove(const std::string& name) {
    gNamedSelections.erase(name);
}

} // namespace Vesk_v3
