# Finds the system packages (Debian 12) and makes imported targets for them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system)
find_package(log4cxx REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)

find_program(NODE_EXECUTABLE node REQUIRED)
set(NODE_INCLUDE_DIR /usr/include/node CACHE PATH "Node.js headers")
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('path').dirname(require.resolve('nan/package.json'))"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE NAN_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE nan_result)
if(NOT nan_result EQUAL 0 OR NOT EXISTS "${NAN_INCLUDE_DIR}/nan.h")
  message(FATAL_ERROR "nan not found: run scripts/install-deps.sh (npm install)")
endif()

# node_addon(<target> SOURCES...): a Node.js add-on module (<target>.node).
# V8, libuv and node symbols resolve against the node binary at load, so the
# module must not be linked with --no-undefined. The node headers are SYSTEM
# includes so that V8's headers do not flood -Wall -Wextra.
function(node_addon target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/addons)
  target_include_directories(${target} SYSTEM PRIVATE ${NODE_INCLUDE_DIR} ${NAN_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE BUILDING_NODE_EXTENSION NODE_GYP_MODULE_NAME=addon)
endfunction()
