# korin_encrypt_harden(<target>...): hardening of the Linux binaries in
# optimised builds (a sanitizer brings its own checks, and _FORTIFY_SOURCE
# needs optimisation): stack protector and checked string and memory
# functions in their code, and, for a linked library or program, relocations
# resolved at load time and then made read-only (full RELRO). The Windows
# linker marks the DLLs for ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP
# (NX_COMPAT) by default.
function(korin_encrypt_harden)
  if(WIN32 OR KORIN_ENCRYPT_SANITIZERS)
    return()
  endif()
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      $<${optimised}:-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      target_link_options(${target} PRIVATE $<${optimised}:LINKER:-z,relro,-z,now>)
    endif()
  endforeach()
endfunction()
