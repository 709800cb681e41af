#include "pathComponent.h"

#include <unordered_map>

namespace Vesk_v3 {

namespace {

using StringTable = std::unordered_map<std::string, std::weak_ptr<PathComponent::Data>>;

// Created on first use and never destroyed: statics of other modules (and of
// the host) may still release components after this module's statics are gone.
StringTable& sStrings() {
    static StringTable* table = [] {
        auto* t = new StringTable;
        t->max_load_factor(1.0f);
        return t;
    }();
    return *table;
}

std::size_t sID = 0;

// Build the table at load, like the module's other statics.
const bool sTableReady = (sStrings(), true);

} // namespace

PathComponent::PathComponent(const std::string& text) {
    // One hash lookup: the slot found or made is filled in place.
    StringTable& table = sStrings();
    auto [slot, inserted] = table.try_emplace(text);
    if (!inserted) {
        // An entry exists exactly while some component holds its record.
        fData = slot->second.lock();
        return;
    }
    try {
        fData = std::make_shared<Data>(Data{text, sID});
    } catch (...) {
        table.erase(slot);
        throw;
    }
    ++sID;
    slot->second = fData;
}

PathComponent& PathComponent::operator=(const PathComponent& other) {
    // Take the new record before releasing the old: self-assignment is a no-op.
    std::shared_ptr<Data> incoming = other.fData;
    release();
    fData = std::move(incoming);
    return *this;
}

PathComponent& PathComponent::operator=(PathComponent&& other) noexcept {
    if (this != &other) {
        std::shared_ptr<Data> incoming = std::move(other.fData);
        release();
        fData = std::move(incoming);
    }
    return *this;
}

PathComponent::~PathComponent() {
    release();
}

void PathComponent::release() noexcept {
    if (!fData) return;
    if (fData.use_count() == 1) sStrings().erase(fData->text);
    fData.reset();
}

const std::string& PathComponent::string() const {
    // Never destroyed, like the table: statics destroyed at exit may still ask.
    static const std::string& empty = *new std::string;
    return fData ? fData->text : empty;
}

bool PathComponent::exists(const std::string& text) {
    return sStrings().count(text) != 0;
}

std::size_t PathComponent::tableSize() {
    return sStrings().size();
}

std::vector<PathComponent> PathComponent::toComponents(const std::vector<std::string>& texts) {
    std::vector<PathComponent> result;
    result.reserve(texts.size());
    for (const auto& text : texts)
        result.emplace_back(text);
    return result;
}

} // namespace Vesk_v3
