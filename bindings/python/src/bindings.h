// The parts of the extension quelixman._quelixman, each adding its functions
// and classes to the module.
#pragma once

#include <pybind11/pybind11.h>

// window, double_window and Window (window_binding.cpp).
void BindWindow(pybind11::module_ &m);
// The file renderer (render_binding.cpp).
void BindRender(pybind11::module_ &m);
// kernel_row (row_binding.cpp).
void BindKernelRow(pybind11::module_ &m);
