// SPDX-License-Identifier: Apache-2.0
// The glTF runtime's geometry handler (gltfGeometry.cpp): the triangles of
// each node's mesh, offered to viewers through the geometry interface.
#pragma once

#include <memory>

namespace VeskGltf {
class DocumentData;
// Registers the geometry handler of the document's runtime; the runtime
// withdraws it (GeometryHandler::unregisterHandler) when it closes.
void registerGeometry(const std::shared_ptr<DocumentData>& document);
} // namespace VeskGltf
