# What `cmake --install` puts into the prefix: the DLL, its import library, the public header and
# the module-definition file (from which other toolchains make an import library of their own).
# Nothing internal: no static library of the internals, no test program, no GoogleTest.
include(GNUInstallDirs)
install(TARGETS QuorvantDLL
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/QuorvantDLL.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES exports/QuorvantDLL.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
