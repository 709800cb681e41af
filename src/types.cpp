// SPDX-License-Identifier: Apache-2.0
#include <vesk/types.h>

// Each product is rounded to double before it is added: a fused multiply-add,
// which compilers form on their own where the target has one, would keep
// bits the product rounds away.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Vesk_v3 {

Matrix4d Matrix4d::operator*(const Matrix4d& other) const {
    Matrix4d result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = +0.0;
            for (int k = 0; k < 4; ++k)
                sum += matrix[i][k] * other.matrix[k][j];
            result.matrix[i][j] = sum;
        }
    }
    return result;
}

} // namespace Vesk_v3
