# The packages of the quelix tool, found at the top level so that the tool,
# its tests under tests/ and the fuzzers all see the same imported targets.
find_package(DCMTK REQUIRED CONFIG)
find_package(PNG REQUIRED)
find_package(CLI11 REQUIRED CONFIG)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# OpenJPEG decodes the JPEG 2000 transfer syntaxes, which DCMTK cannot.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET GLOBAL libopenjp2)
# libseccomp: the system-call filter the decoders of untrusted files run under.
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET GLOBAL libseccomp)
# libdeflate compresses the PNG files' rows.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
# libjpeg-turbo writes the JPEG files (TurboJPEG), and decodes them in the
# tests (libjpeg's own interface).
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
