# Third-party libraries, all from Debian 12 packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS url)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# SQLCipher is linked statically and its symbols kept private: other libraries
# in the process (QtWebEngine among them) load the system libsqlite3, whose
# symbols have the same names.
find_library(SQLCIPHER_STATIC libsqlcipher.a REQUIRED)
find_path(SQLCIPHER_INCLUDE sqlcipher/sqlite3.h REQUIRED)
add_library(sqlcipher_static INTERFACE)
target_include_directories(sqlcipher_static INTERFACE ${SQLCIPHER_INCLUDE}/sqlcipher)
target_compile_definitions(sqlcipher_static INTERFACE SQLITE_HAS_CODEC)
target_link_libraries(sqlcipher_static INTERFACE ${SQLCIPHER_STATIC} OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
target_link_options(sqlcipher_static INTERFACE "LINKER:--exclude-libs,libsqlcipher.a"
  # The linker's --as-needed would drop libcrypto when it comes before the
  # archive that needs it on the command line.
  "LINKER:--push-state,--no-as-needed" "LINKER:-lcrypto" "LINKER:--pop-state")

# Helper for a core module: dormelux_module(<name> SOURCES ... DEPS ...)
function(dormelux_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(dormelux_${name} STATIC ${M_SOURCES})
  target_include_directories(dormelux_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(dormelux_${name} PUBLIC ${M_DEPS})
  target_link_libraries(dormelux_core INTERFACE dormelux_${name})
endfunction()

# Test programs carry line tables only (enough for a backtrace): their own
# sources are the larger part of the build, and full debug information makes
# every one of them slower to compile.
function(dormelux_test_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endfunction()

# Helper for a GoogleTest suite: dormelux_test(<name> LABEL <label> SOURCES ... DEPS ...)
function(dormelux_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/core)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  dormelux_test_debug_info(${name})
  include(GoogleTest)
  # Listing the cases runs the program during the build, beside the
  # compilers: a limit only a hang reaches.
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL}
    ENVIRONMENT "DORMELUX_SOURCE_DIR=${CMAKE_SOURCE_DIR};DORMELUX_BINARY_DIR=${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 300)
endfunction()
