# Install rules: the library, its headers, the licence, the korin-encrypt program, a CMake
# package (find_package(korin_encrypt) gives korin_encrypt::korin_encrypt) and
# a pkg-config file. All of it is relocatable: the files find each other
# relative to where they were installed, so `cmake --install --prefix` works.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(korin_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/korin_encrypt)

# korin_encrypt.hpp, installed beside the C header, needs C++17.
target_compile_features(korin_encrypt INTERFACE cxx_std_17)

install(TARGETS korin_encrypt EXPORT korin_encrypt_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/korin_encrypt.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET korin_encrypt_program)
  # The installed program finds the installed library relative to itself.
  file(RELATIVE_PATH korin_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(APPLE)
    set_property(TARGET korin_encrypt_program PROPERTY INSTALL_RPATH @loader_path/${korin_bin_to_lib})
  elseif(UNIX)
    set_property(TARGET korin_encrypt_program PROPERTY INSTALL_RPATH \$ORIGIN/${korin_bin_to_lib})
  endif()
  install(TARGETS korin_encrypt_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT korin_encrypt_targets NAMESPACE korin_encrypt::
  FILE korin_encryptTargets.cmake DESTINATION ${korin_package_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korin_encryptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korin_encryptConfig.cmake INSTALL_DESTINATION ${korin_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korin_encryptConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korin_encryptConfig.cmake
              ${PROJECT_BINARY_DIR}/korin_encryptConfigVersion.cmake
  DESTINATION ${korin_package_dir} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(korin_pc_libdir ${CMAKE_INSTALL_LIBDIR})
else()
  set(korin_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(korin_pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(korin_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
file(RELATIVE_PATH korin_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" korin_pc_to_prefix "${korin_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/korin_encrypt.pc.in
  ${PROJECT_BINARY_DIR}/korin_encrypt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korin_encrypt.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
