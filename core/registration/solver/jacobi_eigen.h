#pragma once
// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic
// Jacobi method with a falling threshold (Jacobi 1846; threshold strategy
// after Rutishauser 1971).

namespace orx {

// A: the symmetric n x n matrix, row-major, read from its upper triangle and
// overwritten: on return the diagonal holds the eigenvalues and the rotated
// entries of the upper triangle are zero. eigenvectors: n x n, row-major,
// written completely; column k is the unit eigenvector of eigenvalue k.
// eigenvalues: n doubles, eigenvalue k = final A[k][k], not sorted.
// n < 1 writes nothing.
void JacobiCyclicMethod(double* eigenvalues, double* eigenvectors, double* A, int n);

} // namespace orx
