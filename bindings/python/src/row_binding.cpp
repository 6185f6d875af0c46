// quelixman.kernel_row(): the kernel row the library's conversions take in
// this process, as GetKernelRow names it.
#include <string>

#include "bindings.h"
#include "quelixman.h"

void BindKernelRow(pybind11::module_ &m) {
    m.def(
        "kernel_row", [] { return std::string(GetKernelRow()); },
        "The kernel row every conversion of this process takes: 'portable', 'sse2', 'avx2', "
        "'avx512' or 'neon'. The library chooses it once when it loads: the fastest the "
        "processor runs, or the one the environment variable QUELIXMAN_ROW names, for "
        "diagnosis, if the processor runs it. Every row gives the same bytes.");
}
