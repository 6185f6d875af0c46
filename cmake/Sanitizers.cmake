# Sanitizer builds. QX_SANITIZE lists the sanitizers as -fsanitize= takes
# them; the presets set it (asan and fuzz: address,undefined; tsan: thread).
# Every target is compiled and linked with them, and what differs in a
# sanitizer build (the library's link check, the package test) asks
# QX_SANITIZE rather than the compiler flags.
set(QX_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize= takes them (address,undefined or thread); empty for none")

if(QX_SANITIZE)
  add_compile_options(-fsanitize=${QX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QX_SANITIZE})
  if(QX_SANITIZE MATCHES "undefined")
    # A finding stops the program, so that a test or fuzzer fails on it.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()
