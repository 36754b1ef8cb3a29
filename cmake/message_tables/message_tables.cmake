# korin_message_table(LANGUAGE OUTPUT) has the build write OUTPUT, the table
# of result messages of include/korin_encrypt.hpp in LANGUAGE's form (python,
# node, java, csharp, pascal, c), so that a binding or an SQL extension states
# no message itself. A target of the calling folder must depend on OUTPUT.
include_guard(GLOBAL)
add_executable(korin_message_tables ${CMAKE_CURRENT_LIST_DIR}/message_tables.cpp)
target_include_directories(korin_message_tables PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(korin_message_tables PRIVATE korin_encrypt_safe_core)
set_target_properties(korin_message_tables PROPERTIES CXX_STANDARD 17)

function(korin_message_table language output)
  # Make, unlike Ninja, does not make an output's folder.
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                     COMMAND korin_message_tables ${language} ${output}
                     DEPENDS korin_message_tables
                     COMMENT "The result messages for ${language}" VERBATIM)
endfunction()
