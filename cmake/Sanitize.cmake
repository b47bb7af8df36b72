# VERORIZE_SANITIZE: our own code built with AddressSanitizer and
# UndefinedBehaviorSanitizer, for running the whole test suite under them.
# gRPC, protobuf and absl stay the distribution's uninstrumented archives, which
# AddressSanitizer tolerates (it intercepts their allocations all the same).
option(VERORIZE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VERORIZE_SANITIZE)
  # The sanitizer runtimes are shared libraries; a -static link cannot carry them.
  # A normal variable wins over the cached option below (CMP0077).
  set(VERORIZE_STATIC OFF)
  set(ZQ_SANITIZE_FLAGS
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # -O1 (after the build type's -O3) compiles the instrumented code much faster and
  # keeps stack traces close to the source; -g1 adds line numbers to the reports.
  # GCC's -Wmaybe-uninitialized misfires on instrumented standard headers (std::regex,
  # std::function), so the sanitizer build leaves it to the release build.
  add_compile_options(${ZQ_SANITIZE_FLAGS} -O1 -g1 -Wno-maybe-uninitialized)
  # Instrumented position-independent executables carry over a million relative
  # relocations; the end-to-end tests start the tool and the daemon many hundreds of
  # times, and linking them at a fixed address halves each start.
  add_link_options(${ZQ_SANITIZE_FLAGS} -no-pie)
  message(STATUS "Sanitizers: address, undefined (static linking off)")
endif()
