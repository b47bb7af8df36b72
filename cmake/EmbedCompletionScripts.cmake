# Writes OUT, a C++ source defining verorize::PrebuiltCompletionScripts() from the
# files BASH, ZSH and FISH. Run as: cmake -DOUT=.. -DBASH=.. -DZSH=.. -DFISH=.. -P this.
#
# The texts become byte arrays rather than string literals: compilers cap the length
# of a literal (MSVC at 16 KiB a piece), and bytes need no escaping.

function(zq_byte_array name file out_var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "${file} is empty")
  endif()
  # Sixteen bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  set(${out_var} "constexpr unsigned char ${name}[] = {\n${bytes}\n};\n" PARENT_SCOPE)
endfunction()

foreach(var OUT BASH ZSH FISH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedCompletionScripts.cmake needs -D${var}=")
  endif()
endforeach()

zq_byte_array(k_bash "${BASH}" bash_array)
zq_byte_array(k_zsh "${ZSH}" zsh_array)
zq_byte_array(k_fish "${FISH}" fish_array)

file(WRITE "${OUT}" "// Written by the build (cmake/EmbedCompletionScripts.cmake) from the scripts
// verorize_docgen generates; do not edit.

#include \"cmd/verorize/prebuilt_completions.h\"

#include <cstddef>
#include <string_view>

namespace verorize {

namespace {

${bash_array}
${zsh_array}
${fish_array}
std::string_view text(const unsigned char* bytes, size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

const cli::CompletionScripts& PrebuiltCompletionScripts() {
    static const cli::CompletionScripts scripts{
        text(k_bash, sizeof k_bash), text(k_zsh, sizeof k_zsh), text(k_fish, sizeof k_fish)};
    return scripts;
}

}  // namespace verorize
")
