// quelix-decoder: the zygote of the decoder workers, exec'd by the pool
// (worker_zygote.h) with its channel as descriptor 3 when the process that
// decodes could not fork one from itself (zygote_loop.h).
#include "zygote_loop.h"

int main() { quelix::RunZygote(); }
