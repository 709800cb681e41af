// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: checks arbitrary bytes as a glTF document read from
// memory (.gltf text or .glb bytes). A refusal is a LoadError; anything else
// escaping, a crash, a hang or a sanitizer report is a fault.
#include <vesk/gltf/runtime.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        VeskGltf::Runtime::check(bytes, "fuzz");
    } catch (const VeskGltf::LoadError&) {
    }
    return 0;
}
