# Writes OUTPUT.h and OUTPUT.cpp for the prompt files INPUTS of FOLDER. The header changes only when a file is
# added or removed, so rewording a prompt recompiles one small source.
string(MAKE_C_IDENTIFIER ${FOLDER} scope)
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME_WE)
  file(READ ${input} text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(APPEND declarations "extern const Prompt ${name};\n")
  string(APPEND definitions "constinit const Prompt ${name}{\"${name}\", R\"~prompt~(${text})~prompt~\"};\n")
endforeach()

function(write_if_changed path includes body)
  file(WRITE ${path}.new "${includes}\nnamespace orrivane::prompts {\ninline namespace ${scope} {\n${body}}\n}\n")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

write_if_changed(${OUTPUT}.h "#pragma once\n#include \"support/prompt.h\"" "${declarations}")
write_if_changed(${OUTPUT}.cpp "#include \"${FOLDER}/prompts.h\"" "${definitions}")
