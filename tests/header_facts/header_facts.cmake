# korin_header_facts prints what the public headers state (result codes,
# sizes, the C++ API's messages) as JSON, for the tests that hold the Python
# package and the other-language bindings to the same facts.
include_guard(GLOBAL)
add_executable(korin_header_facts ${CMAKE_CURRENT_LIST_DIR}/header_facts.cpp)
target_link_libraries(korin_header_facts PRIVATE korin_encrypt)
set_target_properties(korin_header_facts PROPERTIES CXX_STANDARD 17)
