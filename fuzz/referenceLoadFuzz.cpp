// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: arbitrary bytes as a reference-runtime scene file, loaded
// into two runtimes ("ref" with '|', "nested" with '/', as a gateway names
// them). A refusal is a ParseError or std::invalid_argument (a bad gateway)
// with the scenes left as they were; anything else escaping, a crash, a hang
// or a sanitizer report is a fault. Whatever the scenes hold afterwards must
// survive a dump and a load unchanged.
#include <vesk/reference/runtime.h>
#include <vesk/reference/scene.h>
#include <vesk/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::vector<VeskRef::Runtime::Ptr>& runtimes() {
    static const std::vector<VeskRef::Runtime::Ptr> made = [] {
        Vesk_v3::Scene::initializeInstance(std::make_shared<Vesk_v3::Scene>());
        return std::vector<VeskRef::Runtime::Ptr>{VeskRef::Runtime::create("ref", '|'),
                                                  VeskRef::Runtime::create("nested", '/')};
    }();
    return made;
}

void fault(const char* what, const std::string& text) {
    std::fprintf(stderr, "referenceLoadFuzz: %s\n%s\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& rts = runtimes();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string before = VeskRef::Runtime::dump(rts);
    try {
        VeskRef::Runtime::load(text, rts);
    } catch (const VeskRef::ParseError&) {
        if (VeskRef::Runtime::dump(rts) != before) fault("a refused file changed the scenes", text);
    } catch (const std::invalid_argument&) {
        if (VeskRef::Runtime::dump(rts) != before) fault("a refused file changed the scenes", text);
    }
    const std::string dumped = VeskRef::Runtime::dump(rts);
    try {
        VeskRef::Runtime::load(dumped, rts);
    } catch (const std::exception& e) {
        fault(e.what(), dumped);
    }
    if (VeskRef::Runtime::dump(rts) != dumped) fault("a dump did not load back unchanged", dumped);
    return 0;
}
