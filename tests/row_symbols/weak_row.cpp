// What a kernel row must not define: an inline function and a template
// instance with external linkage, kept out of line. The row symbol check
// (cmake/CheckRowSymbols.cmake) must refuse this object.
namespace qx_fixture {

__attribute__((noinline)) inline int Shared(int x) { return x * 3; }

template <class T>
__attribute__((noinline)) T Twice(T x) {
    return x + x;
}

int Use(int x) { return Shared(x) + Twice(x); }

}  // namespace qx_fixture
