# The Debian packages, one for each install component, made by CPack's DEB
# generator (`cpack -G DEB` in a build of the preset package, which installs
# into /usr and the multiarch library folder):
#   runtime      libkorin-encrypt1              the shared library
#   development  libkorin-encrypt-dev           headers, .so link, CMake package, pkg-config file
#   program      korin-encrypt                  the program and its man page
#   sqlite       korin-encrypt-sqlite           the SQLite extension
#   postgresql   postgresql-<major>-korin-encrypt  the PostgreSQL module and scripts
# Each package's summary is the first line of its component's description.
# Depends come from dpkg-shlibdeps; each package carries the licence as its
# copyright file, and the library's package an ldconfig trigger.
set(korin_deb_components runtime development)
set(korin_deb_name_runtime libkorin-encrypt${PROJECT_VERSION_MAJOR})
set(korin_deb_name_development libkorin-encrypt-dev)
set(korin_deb_name_program korin-encrypt)
set(korin_deb_name_sqlite korin-encrypt-sqlite)
if(TARGET korin_encrypt_program)
  list(APPEND korin_deb_components program)
endif()
if(TARGET korin_encrypt_sqlite)
  list(APPEND korin_deb_components sqlite)
endif()
if(TARGET korin_encrypt_postgresql)
  list(APPEND korin_deb_components postgresql)
  set(korin_deb_name_postgresql postgresql-${KORIN_POSTGRESQL_MAJOR}-korin-encrypt)
endif()

foreach(component IN LISTS korin_deb_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${korin_deb_name_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${korin_deb_name_${component}}
          RENAME copyright COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${korin_deb_components})
set(CPACK_PACKAGE_NAME korin-encrypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No summary common to all: each component's description starts with its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "korin_encrypt developers <maintainers@users.noreply.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/debian-packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the package that holds the library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Control files with the modes that Debian's policy sets (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "korin_encrypt legacy text and file cipher format: the shared libraries
A C interface (with a C++ header) that encrypts, decrypts and compares short texts
and encrypts and decrypts files. A legacy format, not modern cryptography.
libkorin_encrypt keeps the format's eleven entry points; libkorin_encrypt_safe
adds file operations by path that write their outputs safely, the cipher-text
check, strict decryption and the result messages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "korin_encrypt: headers, CMake package and pkg-config file
korin_encrypt.h, korin_encrypt_safe.h, korin_encrypt.hpp, the libkorin_encrypt.so
and libkorin_encrypt_safe.so links, the CMake
package korin_encrypt and the pkg-config module korin_encrypt.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "korin-encrypt: texts and files in the korin_encrypt format from a shell
Encrypts, decrypts and compares texts, encrypts and decrypts files and checks
cipher texts. The library is built into the program.")

set(CPACK_DEBIAN_SQLITE_PACKAGE_SECTION database)
set(CPACK_COMPONENT_SQLITE_DESCRIPTION
    "korin_encrypt functions for SQLite
A loadable extension (.load korin_encrypt_sqlite) with korin_encrypt,
korin_decrypt, korin_try_decrypt, korin_matches and korin_try_matches.")

set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_SECTION database)
set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS postgresql-${KORIN_POSTGRESQL_MAJOR})
set(CPACK_COMPONENT_POSTGRESQL_DESCRIPTION
    "korin_encrypt functions for PostgreSQL ${KORIN_POSTGRESQL_MAJOR}
The extension korin_encrypt (CREATE EXTENSION korin_encrypt) with korin_encrypt,
korin_decrypt, korin_try_decrypt, korin_matches and korin_try_matches.")

include(CPack)
