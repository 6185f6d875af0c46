// The file renderer's bindings; empty until the renderer is bound.
#include "bindings.h"

void BindRender(pybind11::module_ &) {}
