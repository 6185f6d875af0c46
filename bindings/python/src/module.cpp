// The extension module quelixman._quelixman; the package re-exports it.
#include "bindings.h"

PYBIND11_MODULE(_quelixman, m) {
    m.doc() = "QuelixMan's display windowing for NumPy arrays (use the package quelixman).";
    BindWindow(m);
    BindRender(m);
    BindKernelRow(m);
}
