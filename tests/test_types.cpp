// SPDX-License-Identifier: Apache-2.0
#include <vesk/types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ios>
#include <limits>
#include <string>

using namespace Vesk_v3;

namespace {

// Pins down the value behaviour of the vector, colour, box and matrix types: zero defaults, exact
// IEEE equality, and a matrix product whose factor order, summation order and rounding are all
// fixed. The tests share only constants and helpers, so they can run in any order. Matrix operands
// are filled entry by entry or through fromRows(), and expectSameBits() compares whole results
// where == would hide a signed zero. Table-driven tests tag each case with SCOPED_TRACE, so a
// failure names the case that caused it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Matrix4d identity() {
    // The empty braces zero all sixteen entries, so only the diagonal is left to write.
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        m.matrix[i][i] = 1;
    return m;
}

// The parameter is a reference to a full 4x4 array, so its size matches the memcpy. Copying bytes
// keeps details such as the sign of -0.0, and rows[i][j] lands in matrix[i][j].
Matrix4d fromRows(const double (&rows)[4][4]) {
    Matrix4d m;
    std::memcpy(m.matrix, rows, sizeof m.matrix);
    return m;
}

// Bitwise, so that -0.0 and +0.0 differ and NaN equals NaN.
void expectSameBits(const Matrix4d& actual, const Matrix4d& expected) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // EXPECT_EQ does not stop the loop, so every differing entry is reported, each with
            // its own indices.
            SCOPED_TRACE("entry " + std::to_string(i) + "," + std::to_string(j));
            EXPECT_EQ(std::memcmp(&actual.matrix[i][j], &expected.matrix[i][j], sizeof(double)), 0)
                << actual.matrix[i][j] << " vs " << expected.matrix[i][j];
        }
}

} // namespace

TEST(Vector3, DefaultConstructionGivesZerosInEveryInstantiation) {
    EXPECT_EQ(Vector3d(), Vector3d(0, 0, 0));
    EXPECT_EQ(Vector3f(), Vector3f(0, 0, 0));
    EXPECT_EQ(Vector3i(), Vector3i(0, 0, 0));
    EXPECT_EQ(Color3f(), Color3f(0, 0, 0));
    EXPECT_EQ(Vector3d().x(), 0.0);
    EXPECT_EQ(Color3f().b(), 0.0f);
}

TEST(Vector3, ComparisonIsExactAndFollowsIeee) {
    struct Case {
        const char* name;
        Vector3d a, b;
        bool equal;
    };
    // 3.0000000000000004 is the next double above 3, so even a tiny tolerance in == would fail
    // that case. The signed zero and NaN rows rule out a bytewise comparison, which would get both
    // wrong.
    const Case cases[] = {
        {"same values", {1, 2, 3}, {1, 2, 3}, true},
        {"differ in x", {1, 2, 3}, {9, 2, 3}, false},
        {"differ in y", {1, 2, 3}, {1, 9, 3}, false},
        {"differ only in z", {1, 2, 3}, {1, 2, 3.0000000000000004}, false},
        {"-0.0 equals +0.0", {-0.0, 0, -0.0}, {0, -0.0, 0}, true},
        {"NaN in x", {kNaN, 0, 0}, {kNaN, 0, 0}, false},
        {"NaN in z", {0, 0, kNaN}, {0, 0, kNaN}, false},
        {"infinities of the same sign", {kInf, -kInf, 0}, {kInf, -kInf, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // != is checked on its own because it must be the exact negation of ==, also for NaN. The
        // swapped comparison below checks symmetry.
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(Vector3, AVectorHoldingNaNIsUnequalToItself) {
    const Vector3f v(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    EXPECT_FALSE(v == v);
    EXPECT_TRUE(v != v);
    const Color3f c(0, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_FALSE(c == c);
    EXPECT_TRUE(c != c);
}

TEST(Vector3, SetReplacesAllComponentsExactly) {
    Vector3d v(1, 2, 3);
    // A detour through float would show here: 0.1 would change its value and 1e300 would not fit.
    v.set(0.1, -7.25, 1e300);
    EXPECT_EQ(v.x(), 0.1);
    EXPECT_EQ(v.y(), -7.25);
    EXPECT_EQ(v.z(), 1e300);

    Vector3i i;
    // 2147483647 has no exact float representation, so integer components must stay integers all
    // the way.
    i.set(-1, 2147483647, 5);
    EXPECT_EQ(i, Vector3i(-1, 2147483647, 5));

    Color3f c;
    c.set(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(c.r(), 0.25f);
    EXPECT_EQ(c.g(), 0.5f);
    EXPECT_EQ(c.b(), 0.75f);
}

TEST(Color3, ComparisonIsComponentWise) {
    struct Case {
        const char* name;
        Color3f a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, true},
        {"differ in r", {0.1f, 0.2f, 0.3f}, {0.2f, 0.2f, 0.3f}, false},
        {"differ in g", {0.1f, 0.2f, 0.3f}, {0.1f, 0.3f, 0.3f}, false},
        {"differ in b", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.4f}, false},
        {"signed zeros", {-0.0f, 0, 0}, {0, 0, -0.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(BBox3d, DefaultBoxSitsAtTheOriginAndComparesByCorners) {
    EXPECT_EQ(BBox3d(), BBox3d(Vector3d(0, 0, 0), Vector3d(0, 0, 0)));
    const BBox3d box(Vector3d(-1, -2, -3), Vector3d(1, 2, 3));
    EXPECT_EQ(box.min, Vector3d(-1, -2, -3));
    EXPECT_EQ(box.max, Vector3d(1, 2, 3));
    EXPECT_NE(box, BBox3d(Vector3d(-1, -2, -3), Vector3d(1, 2, 4)));
    EXPECT_NE(box, BBox3d(Vector3d(-1, -2, 0), Vector3d(1, 2, 3)));
}

TEST(Matrix4d, IsSixteenRowMajorDoubles) {
    static_assert(sizeof(Matrix4d) == 16 * sizeof(double), "no other state");
    Matrix4d m{};
    m.matrix[1][2] = 42;
    // Row 1, column 2 is element 4 * 1 + 2 = 6 in row-major storage; column-major storage would
    // put it at 4 * 2 + 1 = 9.
    EXPECT_EQ(reinterpret_cast<const double*>(&m)[4 * 1 + 2], 42);
}

TEST(Matrix4d, IdentityIsNeutralOnBothSides) {
    const Matrix4d m =
        fromRows({{1.5, -2, 3e10, 0.1}, {4, 5, -6, 7}, {0, 0.3, 9, -1e-300}, {-0.0, 1, 2, 3}});
    // -0.0 * 1 + 0 * ... starts at +0.0, so a -0.0 entry comes back as +0.0.
    Matrix4d expected = m;
    expected.matrix[3][0] = 0.0;
    expectSameBits(identity() * m, expected);
    expectSameBits(m * identity(), expected);
}

TEST(Matrix4d, ProductTakesTheArgumentAsRightHandFactor) {
    // The two orders put the 7 in different places: a * b has 1*1 + 2*3 = 7 at 0,0, while b * a
    // has 3*2 + 1*1 = 7 at 1,1. Swapped factors therefore cannot pass.
    const Matrix4d a = fromRows({{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const Matrix4d b = fromRows({{1, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const Matrix4d ab = fromRows({{7, 2, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const Matrix4d ba = fromRows({{1, 2, 0, 0}, {3, 7, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    expectSameBits(a * b, ab);
    expectSameBits(b * a, ba);
}

TEST(Matrix4d, ProductOfGeneralMatricesSumsEveryEntry) {
    Matrix4d a, b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // All entries are small integers, so every sum is exact and rounding plays no part.
            // For example, entry 0,0 is 1*2 + 2*(-1) + 3*(-2) + 4*(-3) = -18.
            a.matrix[i][j] = 4 * i + j + 1;
            b.matrix[i][j] = (i == j ? 2 : 0) - (4 * j + i);
        }
    const Matrix4d c = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.matrix[i][k] * b.matrix[k][j];
            EXPECT_EQ(c.matrix[i][j], sum) << i << "," << j;
        }
    // Neither operand changes.
    EXPECT_EQ(a.matrix[3][3], 16);
    EXPECT_EQ(b.matrix[0][0], 2);
}

TEST(Matrix4d, AnEntryWhoseProductsAreAllNegativeZeroIsPositiveZero) {
    Matrix4d a{}, b{};
    for (int k = 0; k < 4; ++k) {
        // Each product is -0.0 * 1 = -0.0. Adding only those would give -0.0; a sum that starts at
        // +0.0 gives +0.0.
        a.matrix[0][k] = -0.0;
        b.matrix[k][0] = 1;
    }
    const Matrix4d c = a * b;
    EXPECT_EQ(c.matrix[0][0], 0.0);
    // -0.0 == 0.0 holds, so the check above accepts either zero and only the sign bit tells them
    // apart.
    EXPECT_FALSE(std::signbit(c.matrix[0][0]));
}

TEST(Matrix4d, ProductsAreAddedInColumnOrder) {
    // (1e308 + 1e308) overflows before -1e308 can pull it back; the other
    // orders would not.
    Matrix4d a{}, b{};
    a.matrix[0][0] = 1e308;
    a.matrix[0][1] = 1e308;
    a.matrix[0][2] = -1e308;
    for (int k = 0; k < 4; ++k)
        b.matrix[k][0] = 1;
    EXPECT_EQ((a * b).matrix[0][0], kInf);

    // Rounding: 1 + 1e-16 + 1e-16 stays 1 when added from the left.
    Matrix4d c{}, d{};
    c.matrix[0][0] = 1;
    // 1e-16 is less than half the gap between 1 and the next double, so each addition is lost.
    // Adding the two small terms first would give 2e-16, enough to round up to the next double.
    c.matrix[0][1] = 1e-16;
    c.matrix[0][2] = 1e-16;
    for (int k = 0; k < 4; ++k)
        d.matrix[k][0] = 1;
    EXPECT_EQ((c * d).matrix[0][0], 1.0);
}

TEST(Matrix4d, EachProductIsRoundedBeforeItIsAdded) {
    // x * x is 1 + 2^-29 + 2^-60 exactly and rounds to r = 1 + 2^-29, so
    // -r + x * x is 0; a fused multiply-add would keep the 2^-60.
    const double x = 1 + std::ldexp(1.0, -30);
    const double r = 1 + std::ldexp(1.0, -29);
    struct Case {
        const char* name;
        int row, column;
    };
    // Several positions are tried so that a product that handles some rows or columns differently
    // is still caught.
    const Case cases[] = {{"first entry", 0, 0}, {"last entry", 3, 3}, {"inner entry", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4d a{}, b{};
        // The -r term must be in column 0 so that it is already in the sum when x * x is added
        // from column 1. Multiplying it by 1 is exact, which leaves the rounding of x * x as the
        // only thing tested.
        a.matrix[c.row][0] = -r;
        b.matrix[0][c.column] = 1;
        a.matrix[c.row][1] = x;
        b.matrix[1][c.column] = x;
        const double entry = (a * b).matrix[c.row][c.column];
        EXPECT_EQ(entry, 0.0) << std::hexfloat << entry;
        EXPECT_FALSE(std::signbit(entry));
    }
}

TEST(Matrix4d, IdentityTimesAnInfiniteEntryGivesNaNInThatColumn) {
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.matrix[i][j] = i + j;
    // Entry i,1 of the product includes identity[i][2] * infinity. That is 1 * infinity in row 2,
    // but 0 * infinity = NaN in the other rows. Skipping zero factors, or returning m unchanged
    // for an identity, would break this.
    m.matrix[2][1] = kInf;
    const Matrix4d c = identity() * m;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        if (i == 2)
            EXPECT_EQ(c.matrix[i][1], kInf);
        else
            EXPECT_TRUE(std::isnan(c.matrix[i][1]));
        // Column 1 is left out because it alone reads the infinite entry; the other columns come
        // back unchanged.
        for (int j : {0, 2, 3})
            EXPECT_EQ(c.matrix[i][j], i + j);
    }
}
