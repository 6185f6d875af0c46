# QuelixMan.lib: an import library in the format of Microsoft's linker (and
# lld-link), for hosts built with Visual C++ or clang-cl. Made from the same
# module definition as the DLL (made from src/exports.cmake) by llvm-dlltool;
# -k maps each decorated 32-bit stdcall symbol (_SetSingleLut@4,
# __imp__SetSingleLut@4) to the DLL's plain export name. Written next to
# QuelixMan.dll; installed in lib/ beside the mingw import library.
find_program(QX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(NOT QX_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool (package llvm) not found: QuelixMan.lib, the import library for "
                  "Visual C++ and lld-link hosts, is not built")
  return()
endif()

set(QX_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/src/QuelixMan.lib)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QX_LLVM_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QX_LLVM_DLLTOOL_MACHINE i386)
endif()
add_custom_command(OUTPUT ${QX_MSVC_IMPORT_LIB}
  COMMAND ${QX_LLVM_DLLTOOL} -m ${QX_LLVM_DLLTOOL_MACHINE} -d ${QX_GENERATED_DIR}/quelixman.def -D QuelixMan.dll -k
          -l ${QX_MSVC_IMPORT_LIB}
  DEPENDS ${QX_GENERATED_DIR}/quelixman.def
  COMMENT "Making the MSVC import library QuelixMan.lib"
  VERBATIM)
add_custom_target(quelixman_msvc_import_lib ALL DEPENDS ${QX_MSVC_IMPORT_LIB})
install(FILES ${QX_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
