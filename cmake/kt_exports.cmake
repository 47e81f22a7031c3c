# What libktaddr.so exports (included by the top-level CMakeLists after the
# target ktaddr): exactly the names that the public headers declare with
# KT_API. Visibility already hides what is not marked; the version script,
# made from the headers at build time, also keeps local every marked name
# that no header declares and everything the C++ standard library
# instantiates. The names carry the version node KTADDR_<major>.
file(GLOB KT_PUBLIC_HEADER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
set(KT_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/ktaddr.map)
add_custom_command(OUTPUT ${KT_VERSION_SCRIPT}
                   COMMAND ${CMAKE_COMMAND} -DHEADER_DIR=${PROJECT_SOURCE_DIR}/include
                           -DVERSION_NODE=KTADDR_${PROJECT_VERSION_MAJOR} -DOUTPUT=${KT_VERSION_SCRIPT}
                           -P ${CMAKE_CURRENT_LIST_DIR}/kt_version_script.cmake
                   DEPENDS ${KT_PUBLIC_HEADER_FILES} ${CMAKE_CURRENT_LIST_DIR}/kt_version_script.cmake
                           ${CMAKE_CURRENT_LIST_DIR}/kt_public_names.cmake
                   COMMENT "Writing the version script of libktaddr.so from the public headers")
add_custom_target(kt_version_script DEPENDS ${KT_VERSION_SCRIPT})
add_dependencies(ktaddr kt_version_script)
target_link_options(ktaddr PRIVATE "LINKER:--version-script=${KT_VERSION_SCRIPT}")
set_property(TARGET ktaddr APPEND PROPERTY LINK_DEPENDS ${KT_VERSION_SCRIPT})
