# zq_fuzz(name SOURCES a.cpp ... LIBS lib ...): one fuzz target, built when
# VERORIZE_FUZZ is ON. With clang it is a libFuzzer binary; with any other compiler
# a seeded random driver stands in. Pass the code under test as SOURCES so it is
# instrumented and the fuzzer sees its coverage. Binaries land in <build>/fuzz.

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(zq_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  set(zq_fuzz_driver)
else()
  set(zq_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(zq_fuzz_driver ${PROJECT_SOURCE_DIR}/tests/common/fuzz/seeded_driver.cpp)
endif()

function(zq_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${zq_fuzz_driver})
  target_compile_options(${name} PRIVATE ${zq_fuzz_flags} -g -O1)
  target_link_options(${name} PRIVATE ${zq_fuzz_flags})
  target_link_libraries(${name} PRIVATE zq_base ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
