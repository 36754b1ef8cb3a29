# Install rules: the libraries (korin_encrypt and korin_encrypt_safe), their headers, the licence, the korin-encrypt program, a CMake
# package (find_package(korin_encrypt) gives korin_encrypt::korin_encrypt) and
# a pkg-config file. All of it is relocatable: the files find each other
# relative to where they were installed, so `cmake --install --prefix` works.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(korin_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/korin_encrypt)

# korin_encrypt.hpp, installed beside the C header, needs C++17 and
# korin_encrypt_safe, which whoever links korin_encrypt gets with it.
target_compile_features(korin_encrypt INTERFACE cxx_std_17)
target_link_libraries(korin_encrypt INTERFACE korin_encrypt_safe)

# Components: runtime (the library), development (what a build against it
# needs), program, and the SQL extensions' sqlite and postgresql.
install(TARGETS korin_encrypt korin_encrypt_safe EXPORT korin_encrypt_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/korin_encrypt.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The Debian packages carry the licence as each package's copyright file
# (cmake/debian_packages.cmake); other installs have it once.
if(NOT KORIN_ENCRYPT_DEBIAN_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT runtime)
endif()

# The program carries the library inside it, so it needs no run path.
if(TARGET korin_encrypt_program)
  install(TARGETS korin_encrypt_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT program)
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
set(korin_pc_prefix "\${pcfiledir}/${korin_pc_to_prefix}")
# The Debian packages' file names /usr itself, so that pkg-config recognises
# the system's folders and leaves them out of the flags.
if(KORIN_ENCRYPT_DEBIAN_PACKAGES)
  set(korin_pc_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/korin_encrypt.pc.in
  ${PROJECT_BINARY_DIR}/korin_encrypt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korin_encrypt.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
