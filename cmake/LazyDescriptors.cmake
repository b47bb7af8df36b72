# cmake -DIN=<file>.pb.cc -DOUT=<file>.lazy.pb.cc -P LazyDescriptors.cmake
#
# Copies protoc's C++ output without the static initialiser that registers the
# file's schema with protobuf's generated descriptor pool at program start.
# Parsing and indexing our schema there costs every start of every program that
# links it some 2.7 million instructions, although only reflection needs the
# descriptors, and protobuf registers a file on the first use of any of its
# descriptors (AssignDescriptors adds the file and its imports first). What the
# copy gives up: finding a type by name in the generated pool before any of its
# file's descriptors were used.
#
# The build fails when the line is not there exactly once, so that a protoc whose
# output differs is noticed instead of quietly bringing the cost back.

if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DIN=<file>.pb.cc -DOUT=<file> -P LazyDescriptors.cmake")
endif()

file(READ "${IN}" text)
set(runner_re "// Force running AddDescriptors\\(\\) at dynamic initialization time.\nPROTOBUF_ATTRIBUTE_INIT_PRIORITY2 static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_[A-Za-z0-9_]+\\(&descriptor_table_[A-Za-z0-9_]+\\);\n")
set(marker "AddDescriptorsRunner dynamic_init_dummy_")
string(FIND "${text}" "${marker}" first)
string(FIND "${text}" "${marker}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${IN}: expected one AddDescriptorsRunner line")
endif()
string(REGEX REPLACE "${runner_re}" "// (registered on first use, see cmake/LazyDescriptors.cmake)\n" text "${text}")
string(FIND "${text}" "${marker}" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${IN}: the AddDescriptorsRunner line is not in the expected form")
endif()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
