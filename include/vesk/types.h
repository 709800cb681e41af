// SPDX-License-Identifier: Apache-2.0
/// @file types.h
/// Small geometry value types that cross the library's boundary: 3-vectors,
/// RGB colours, 4x4 matrices and bounding boxes. Plain values without heap
/// storage; comparisons are exact (IEEE for floating point: NaN never equals,
/// +0.0 equals -0.0).
///
/// Matrix4d acts on row vectors (p' = p x M) and composes an item's matrix
/// with its parent's as item x parent.
#pragma once

#include "api.h"

#include <cstdint>

namespace Vesk_v3 {

/// A 3-vector of T, held by value.
template <typename T> class TypedVector3 {
public:
    ///@{
    /// Zero, or the given coordinates.
    TypedVector3() : fX(0), fY(0), fZ(0) {}
    TypedVector3(T x, T y, T z) : fX(x), fY(y), fZ(z) {}
    ///@}

    /// Sets all three coordinates.
    void set(T x, T y, T z) {
        fX = x;
        fY = y;
        fZ = z;
    }
    ///@{
    /// The coordinates.
    T x() const { return fX; }
    T y() const { return fY; }
    T z() const { return fZ; }
    ///@}

    ///@{
    /// Exact comparison of all three coordinates.
    bool operator==(const TypedVector3& other) const {
        return fX == other.fX && fY == other.fY && fZ == other.fZ;
    }
    bool operator!=(const TypedVector3& other) const { return !(*this == other); }
    ///@}

private:
    T fX, fY, fZ;
};

/// An RGB colour of T, held by value.
template <typename T> class TypedColor3 {
public:
    ///@{
    /// Black, or the given channels.
    TypedColor3() : fR(0), fG(0), fB(0) {}
    TypedColor3(T r, T g, T b) : fR(r), fG(g), fB(b) {}
    ///@}

    /// Sets all three channels.
    void set(T r, T g, T b) {
        fR = r;
        fG = g;
        fB = b;
    }
    ///@{
    /// The channels.
    T r() const { return fR; }
    T g() const { return fG; }
    T b() const { return fB; }
    ///@}

    ///@{
    /// Exact comparison of all three channels.
    bool operator==(const TypedColor3& other) const {
        return fR == other.fR && fG == other.fG && fB == other.fB;
    }
    bool operator!=(const TypedColor3& other) const { return !(*this == other); }
    ///@}

private:
    T fR, fG, fB;
};

/// Sixteen doubles, row-major: matrix[row][column]. An aggregate that whoever
/// produces one fills completely; `Matrix4d m{}` is all zeros.
struct VESK_API Matrix4d {
    /// The elements, matrix[row][column].
    double matrix[4][4];

    /// C[i][j] = sum over k of A[i][k] * B[k][j], added in k order from +0.0.
    Matrix4d operator*(const Matrix4d& other) const;
};

///@{
/// The instantiations the library uses.
using Vector3i = TypedVector3<int>;
using Vector3f = TypedVector3<float>;
using Vector3d = TypedVector3<double>;
using Color3f = TypedColor3<float>;
///@}

/// An axis-aligned box; BBox3d() has both corners at the origin.
struct VESK_API BBox3d {
    ///@{
    /// Both corners at the origin, or the given corners.
    BBox3d() = default;
    BBox3d(const TypedVector3<double>& lower, const TypedVector3<double>& upper)
        : min(lower), max(upper) {}
    ///@}

    ///@{
    /// Exact comparison of both corners.
    bool operator==(const BBox3d& other) const { return min == other.min && max == other.max; }
    bool operator!=(const BBox3d& other) const { return !(*this == other); }
    ///@}

    /// The smallest corner.
    TypedVector3<double> min;
    /// The largest corner.
    TypedVector3<double> max;
};

} // namespace Vesk_v3
