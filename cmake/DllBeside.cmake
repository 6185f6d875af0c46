# qx_dll_beside(target): keeps a copy of QuelixMan.dll next to a Windows
# program, where a host ships it and where Windows looks first. The copy is
# a build step of its own that depends on the DLL's file, so a rebuilt DLL
# is copied again even when the program itself is not relinked.
function(qx_dll_beside target)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/QuelixMan.dll)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quelixman> ${copy}
    DEPENDS quelixman VERBATIM)
  add_custom_target(${target}_dll DEPENDS ${copy})
  add_dependencies(${target} ${target}_dll)
endfunction()
